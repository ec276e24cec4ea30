// Damaged images that a load once accepted or answered with an error it does not name: each
// is a real image with a few bytes changed, and each must be the format error with the module
// left empty.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/module_image.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "compiled_source_fixture.h"
#include "runtime_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DamagedImages : public CompiledSourceTest {
protected:
    static Bytes ImageOf(const wchar_t* source) {
        TestModule compiled;
        compiled.hasDeclarationHolder = false;
        CompileInto(compiled, source);
        Bytes image(SaveModuleImage(&compiled, nullptr, 0));
        SaveModuleImage(&compiled, image.data(), static_cast<uint32_t>(image.size()));
        return image;
    }

    // What loading the bytes raised: "loaded", "format", "row N" or another SCODE in hex.
    static std::string LoadOutcome(const Bytes& image, bool* leftEmpty) {
        TestModule m;
        std::string outcome = "loaded";
        try {
            LoadModuleImage(&m, image.data(), static_cast<uint32_t>(image.size()));
        } catch (COleException* e) {
            char text[16];
            snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(e->m_sc));
            outcome = e->m_sc == kImageFormatError ? "format" : text;
            e->Delete();
        } catch (CTvmException* e) {
            outcome = "row " + std::to_string(e->m_record.innerCode);
            ResetErrorState();
        }
        *leftEmpty = m.compiledCode == nullptr && m.code == nullptr;
        return outcome;
    }
};

// The offset of the first image text equal to `name` (its count, then its units and a NUL).
size_t TextAt(const Bytes& image, const std::wstring& name) {
    Bytes text(4 + 2 * (name.size() + 1), 0);
    const uint32_t count = static_cast<uint32_t>(name.size() + 1);
    std::memcpy(text.data(), &count, 4);
    for (size_t i = 0; i < name.size(); ++i) text[4 + 2 * i] = static_cast<uint8_t>(name[i]);
    for (size_t at = 0; at + text.size() <= image.size(); ++at)
        if (std::memcmp(image.data() + at, text.data(), text.size()) == 0) return at;
    return std::string::npos;
}

// The little-endian word at `at` (0 past the end).
uint32_t WordAt(const Bytes& image, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= image.size()) std::memcpy(&v, image.data() + at, 4);
    return v;
}

void PutWordAt(Bytes& image, size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

// A procedure's parameters, locals and statics are saved with one entry a name. A name given
// twice in one list (the second entry renamed to the first's name; neither is used in the
// body, so nothing else refers to the renamed one) was taken as the first entry again: a
// procedure of two parameters then held one, and could not be saved again (the internal error),
// and a typed name declared again with another type was row 73.
// The same at the end of lists long enough to be searched through an index (PA, then 38 more
// names, then PB).
std::wstring LongListSource(const wchar_t* kind) {
    std::wstring names = L"PA";
    for (int i = 0; i < 38; ++i) names += L", Q_" + std::to_wstring(i);
    names += L", PB";
    const std::wstring k = kind;
    if (k == L"parameters") {
        std::wstring arguments = L"1";
        for (int i = 1; i < 40; ++i) arguments += L", 1";
        return L"DECLARE VARIABLE R\nFUNCTION G(" + names + L")\nG = 1\nEND FUNCTION\nR = G(" + arguments + L")\n";
    }
    return L"DECLARE VARIABLE R\nFUNCTION G()\nDECLARE " + std::wstring(k == L"statics" ? L"STATIC " : L"") +
           L"VARIABLE " + names + L"\nG = 1\nEND FUNCTION\nR = G()\n";
}

TEST_F(DamagedImages, ANameTwiceInOneListIsTheFormatError) {
    struct Case {
        std::wstring source;
        const wchar_t* renamed;  // its first text in the image becomes "PA"
    } const cases[] = {
        {L"DECLARE VARIABLE R\nFUNCTION G(PA, PB)\nG = 1\nEND FUNCTION\nR = G(1, 2)\n", L"PB"},
        {L"DECLARE VARIABLE R\nFUNCTION G(PA AS INTEGER, PB AS INTEGER)\nG = 1\nEND FUNCTION\nR = G(1, 2)\n", L"PB"},
        {L"DECLARE VARIABLE R\nFUNCTION G(PA AS INTEGER, PB AS STRING)\nG = 1\nEND FUNCTION\nR = G(1, \"\")\n", L"PB"},
        {L"DECLARE VARIABLE R\nFUNCTION G()\nDECLARE VARIABLE PA, PB\nG = 1\nEND FUNCTION\nR = G()\n", L"PB"},
        {L"DECLARE VARIABLE R\nFUNCTION G()\nDECLARE STATIC VARIABLE PA, PB\nG = 1\nEND FUNCTION\nR = G()\n", L"PB"},
        {LongListSource(L"parameters"), L"PB"},
        {LongListSource(L"locals"), L"PB"},
        {LongListSource(L"statics"), L"PB"},
    };
    for (const Case& c : cases) {
        const std::string where = testing::PrintToString(c.source);
        Bytes image = ImageOf(c.source.c_str());
        bool empty = false;
        ASSERT_EQ(LoadOutcome(image, &empty), "loaded") << where;
        const size_t at = TextAt(image, c.renamed);
        ASSERT_NE(at, std::string::npos) << where;
        image[at + 6] = 'A';
        EXPECT_EQ(LoadOutcome(image, &empty), "format") << where;
        EXPECT_TRUE(empty) << where;
    }
}

// Whether a SELECT has a CASE ELSE is told by its ELSE position word, which the writer writes
// from the position bits alone. A word whose position bits were 0 but whose top bits were set
// loaded as a SELECT with a CASE ELSE, which then saved as one without it: an image that did not
// load again.
TEST_F(DamagedImages, ASelectElsePositionCountsByItsPositionBits) {
    Bytes image = ImageOf(L"DECLARE VARIABLE R, X\nX = 4\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE ELSE\nR = 3\nEND SELECT\n");
    // The SELECT record: its code, position, ELSE position, arm count 1 and ELSE statement count 1.
    auto word = [&](size_t at) { return WordAt(image, at); };
    size_t select = std::string::npos;
    for (size_t at = 0; at + 20 <= image.size() && select == std::string::npos; ++at)
        if (word(at) == 21 && word(at + 8) != 0 && word(at + 12) == 1 && word(at + 16) == 1) select = at;
    ASSERT_NE(select, std::string::npos);
    bool empty = false;
    const uint32_t elsePosition = word(select + 8);
    for (const uint32_t topBits : {0x80000000u, 0x01000000u}) {
        const uint32_t changed[] = {topBits, elsePosition | topBits};
        const char* const expected[] = {"format", "loaded"};
        for (int i = 0; i < 2; ++i) {
            PutWordAt(image, select + 8, changed[i]);
            EXPECT_EQ(LoadOutcome(image, &empty), expected[i]) << std::hex << changed[i];
            EXPECT_EQ(empty, i == 0) << std::hex << changed[i];
        }
    }
}

// The top-level records of an image without a declaration block (code and length words at 0
// and at 8, or at 16 for procedures and the main block), each as its offset and length.
std::vector<std::pair<size_t, uint32_t>> TopRecords(const Bytes& image) {
    auto word = [&](size_t at) { return WordAt(image, at); };
    std::vector<std::pair<size_t, uint32_t>> records;
    size_t at = image.at(20);
    at += 8 + word(at + 4);  // the line table
    for (uint32_t i = 0; i < word(26) && at < image.size(); ++i) {
        const uint32_t code = word(at);
        const uint32_t length = code < 0x7000 ? word(at + 16) : word(at + 8);
        records.push_back({at, length});
        at += length;
    }
    return records;
}

// The image with its records in another order (indices into TopRecords), the header's byte
// and record counts set to match.
Bytes Reordered(const Bytes& image, const std::vector<std::pair<size_t, uint32_t>>& records,
                const std::vector<size_t>& order) {
    Bytes out(image.begin(), image.begin() + records.front().first);
    for (size_t k : order)
        out.insert(out.end(), image.begin() + records[k].first, image.begin() + records[k].first + records[k].second);
    PutWordAt(out, 22, static_cast<uint32_t>(out.size() - image.at(20)));
    PutWordAt(out, 26, static_cast<uint32_t>(order.size()));
    return out;
}

// Each table record (structure types, constants, module variables) comes once and before the
// code, as the writer writes it. A second types or constants record replaced the module's table
// and lost the first one's types and values (runtime blocks that nothing freed); module
// variables given again, or after the code that refers to them, were declared over the entries
// there (row 73 for a typed one).
TEST_F(DamagedImages, ATableRecordTwiceOrAfterTheCodeIsTheFormatError) {
    const Bytes image = ImageOf(L"DECLARE TYPE POINT\nX AS REAL\nY AS REAL\nEND TYPE\nDECLARE VARIABLE P AS POINT\n"
                                L"DECLARE CONST L = {1, \"two\"}\nP.X = 3\n");
    const auto records = TopRecords(image);
    ASSERT_EQ(records.size(), 4u);  // types, constants, module variables, main block
    bool empty = false;
    ASSERT_EQ(LoadOutcome(Reordered(image, records, {0, 1, 2, 3}), &empty), "loaded");
    const std::vector<size_t> orders[] = {
        {0, 0, 1, 2, 3}, {0, 1, 1, 2, 3}, {0, 1, 2, 2, 3},  // a table twice
        {1, 2, 3, 0}, {0, 2, 3, 1}, {0, 1, 3, 2},           // a table after the main block
    };
    for (const auto& order : orders) {
        std::string where;
        for (size_t k : order) where += std::to_string(k);
        EXPECT_EQ(LoadOutcome(Reordered(image, records, order), &empty), "format") << where;
        EXPECT_TRUE(empty) << where;
    }
}

// A literal's value is read into the code arena, and nothing releases a literal. An array
// literal's cells came from the runtime heap all the same and were never freed (on every load
// of it, and when its read failed half-way); an object literal made the object its record
// names. Neither is ever written: both are the format error, before anything is made.
TEST_F(DamagedImages, ArrayAndObjectLiteralsAreTheFormatError) {
    // The code record of "X = <literal>": the main block, an assignment, the literal, then X.
    auto record = [](const std::vector<uint32_t>& value) {
        std::vector<uint32_t> words = {0x1C, 0x13, 1, 0xFFFFFF, 0, 2, 0x13, 1, 0, 0x101B, 0x17};
        words.insert(words.end(), value.begin(), value.end());
        for (uint32_t w : {0x100Bu, 0x13u, 2u, 0x58u}) words.push_back(w);
        words[4] = static_cast<uint32_t>(4 * words.size());
        words[8] = words[4] - 20;
        Bytes bytes(4 * words.size());
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    auto load = [](const Bytes& bytes, bool* empty) {
        TestModule m;
        std::string outcome = "loaded";
        try {
            LoadModuleCodeRecord(&m, bytes.data(), static_cast<uint32_t>(bytes.size()));
        } catch (COleException* e) {
            outcome = e->m_sc == kImageFormatError ? "format" : std::to_string(e->m_sc);
            e->Delete();
        }
        *empty = m.compiledCode == nullptr;
        return outcome;
    };
    bool empty = false;
    // The empty list, as the compiler writes "X = {}", and the empty array (nothing to free).
    EXPECT_EQ(load(record({0x13, 0}), &empty), "loaded");
    EXPECT_EQ(load(record({0x12, 0, 0}), &empty), "loaded");
    const std::vector<uint32_t> damaged[] = {
        {0x12, 1, 1, 1, 0, 5, 7},                       // an array of one integer
        {0x13, 1, 256, 1, 0x12, 1, 1, 1, 0, 5, 7},      // the same as the element of a list
        {0x12, 1, 1, 1, 0, 0x13, 2},                    // an array whose element is cut short
        {0x10, 0x10, 0x12345678, 0x9ABC, 0xDEF0, 0x11223344, 0},  // an object of some class
    };
    for (const auto& value : damaged) {
        EXPECT_EQ(load(record(value), &empty), "format") << std::hex << value[0] << " " << value.size();
        EXPECT_TRUE(empty);
    }
}

// A procedure's flag bytes (one image word each) lie between its header and its body, which
// starts behind their count rounded up to 4, a 16-bit word of the header. 65533 flag bytes
// and more round up to 65536, which the word held as 0: the load went on, and a call ran the
// flag bytes as the procedure's code (G answered nothing, or, with bytes that read as a call,
// the internal error). They are the format error; 65532 still load, and G runs its body.
TEST_F(DamagedImages, FlagBytesWhoseRoundedCountPassesSixteenBitsAreTheFormatError) {
    const Bytes image = ImageOf(L"DECLARE VARIABLE R\nR = G(1)\nFUNCTION G(A)\nG = 7\nEND FUNCTION\n");
    // G's header: its code and position words, then the body's node count, END's position,
    // the record's length, the flags, and the parameter and flag byte counts; its name follows.
    size_t scope = std::string::npos;
    for (size_t at = 0; at + 40 <= image.size() && scope == std::string::npos; ++at)
        if (WordAt(image, at) == 27 && WordAt(image, at + 32) == 2 && WordAt(image, at + 36) == 'G') scope = at;
    ASSERT_NE(scope, std::string::npos);
    ASSERT_EQ(WordAt(image, scope + 28), 0u);
    const size_t name = scope + 32;
    for (const uint32_t count : {65532u, 65533u, 65535u}) {
        Bytes damaged = image;
        damaged.insert(damaged.begin() + name, 4 * count, 0);
        PutWordAt(damaged, scope + 28, count);
        PutWordAt(damaged, scope + 16, WordAt(image, scope + 16) + 4 * count);
        PutWordAt(damaged, 22, WordAt(image, 22) + 4 * count);
        bool empty = false;
        if (count > 65532) {
            EXPECT_EQ(LoadOutcome(damaged, &empty), "format") << count;
            EXPECT_TRUE(empty) << count;
            continue;
        }
        TestModule m;
        LoadModuleImage(&m, damaged.data(), static_cast<uint32_t>(damaged.size()));
        RunMainBlock(static_cast<const MainBlockRecord*>(m.compiledCode), &m);
        EXPECT_EQ(IntegerVariable(m, L"R"), 7) << count;
    }
}

// No value an image holds is an object: an object record in the constants table would create
// the class it names and load it from the record's bytes as the image loads. It is the format
// error, before anything is made (a class that is not there would have been another error).
TEST_F(DamagedImages, AnObjectInTheConstantsTableIsTheFormatError) {
    const Bytes image = ImageOf(L"DECLARE CONST L = {1}\nDECLARE VARIABLE X\nX = L\n");
    const auto records = TopRecords(image);
    size_t k = 0;
    while (k < records.size() && WordAt(image, records[k].first) != 0x7010) ++k;
    ASSERT_LT(k, records.size());
    bool empty = false;
    ASSERT_EQ(LoadOutcome(image, &empty), "loaded");
    // The same record holding one object of some class, with no bytes of its own.
    const uint32_t object[] = {0x7010, 1, 40, 0x10, 0x10, 0x12345678, 0x9ABC, 0xDEF0, 0x11223344, 0};
    Bytes damaged(image.begin(), image.begin() + records[k].first);
    damaged.insert(damaged.end(), reinterpret_cast<const uint8_t*>(object),
                   reinterpret_cast<const uint8_t*>(object) + sizeof object);
    damaged.insert(damaged.end(), image.begin() + records[k].first + records[k].second, image.end());
    PutWordAt(damaged, 22, static_cast<uint32_t>(damaged.size() - image.at(20)));
    EXPECT_EQ(LoadOutcome(damaged, &empty), "format");
    EXPECT_TRUE(empty);
}

}  // namespace
