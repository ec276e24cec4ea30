// One parse of a text under given runtime options, with its tree kept until the end of the scope.
#pragma once

#include <string>

#include "compiler/parse_tree.h"
#include "compiler/tree_dump.h"
#include "macro/runtime_options.h"
#include "runtime/counted_text.h"

struct Parsed {
    ParseContext context{};
    ParseNode* root = nullptr;
    uint32_t optionsAfter = 0;  // the engine's option word as the parse left it

    explicit Parsed(const std::wstring& text, uint32_t mode = 0, uint32_t options = 0,
                    const CountedText* modeValue = nullptr) {
        ParseContext* const savedContext = g_parseContext;
        const RuntimeOptionWords saved = GetOptionWords();
        const RuntimeOptionWords words = {options, saved.units};
        SetOptionWords(&words);
        root = context.ParseSource(text.c_str(), mode, modeValue);
        optionsAfter = GetOptionWords().options;
        SetOptionWords(&saved);
        g_parseContext = savedContext;
    }
    ~Parsed() {
        FreeParseTree(root, true);
        if (context.errorText) FreeCountedText(context.errorText);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    uint32_t row() const { return context.errorRow; }
    std::wstring where() const {
        return std::to_wstring(context.errorLine) + L":" + std::to_wstring(context.errorColumn);
    }
    std::wstring tree(unsigned flags = 0) const { return root ? DumpParseTree(root, flags) : L"(no tree)"; }
    // The module's main procedure (the nameless one, linked first into the procedure list
    // after the named ones before it).
    ParseNode* main() const {
        ParseNode* found = nullptr;
        for (ParseNode* p = root ? root->root.procedures : nullptr; p; p = p->next)
            if (!p->procedure.name.text) found = p;
        return found;
    }
    ParseNode* procedure(const wchar_t* name) const {
        for (ParseNode* p = root ? root->root.procedures : nullptr; p; p = p->next)
            if (p->procedure.name.text && std::wstring(p->procedure.name.text->units) == name) return p;
        return nullptr;
    }
    ParseNode* expression() const { return root ? root->root.expression : nullptr; }
};
