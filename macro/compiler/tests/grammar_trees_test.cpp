// Trees the grammar's actions build: names resolved to variables, constants or procedures,
// postfix chains, statements, declarations and the main program.
#include <gtest/gtest.h>

#include "compiler/front_end_dump.h"
#include "compiler_test_support.h"
#include "grammar_test_support.h"
#include "runtime/name_hash.h"

namespace {

// The first node of the main program's body.
const ParseNode* FirstStatement(const Parsed& parsed) {
    // A null root leaves main() null, and an empty main program has a null body, so a null result
    // here can mean either; tests that go on to dereference it first assert that the parse
    // reported row 0.
    const ParseNode* main = parsed.main();
    return main ? main->procedure.body : nullptr;
}
const ParseNode* AssignedValue(const Parsed& parsed) {
    const ParseNode* statement = FirstStatement(parsed);
    return statement && statement->kind == kNodeAssignment ? statement->assign.value : nullptr;
}
// The value of the last statement of the main program.
const ParseNode* LastAssignedValue(const Parsed& parsed) {
    // Statements of a body are linked through next, so the walk ends at the last one in source
    // order. Statements inside procedures hang off their own nodes and are not seen.
    const ParseNode* s = FirstStatement(parsed);
    while (s && s->next) s = s->next;
    // A last statement of another kind gives null rather than a misread union member, which is why
    // the table test below asserts the value before using it.
    return s && s->kind == kNodeAssignment ? s->assign.value : nullptr;
}

TEST(GrammarTrees, ElseIfAndElseIfWrittenApartBuildTheSameTree) {
    Parsed apart(L"IF A THEN\nX = 1\nELSE IF B\nX = 2\nELSE\nX = 3\nEND IF\n");
    Parsed joined(L"IF A THEN\nX = 1\nELSEIF B\nX = 2\nELSE\nX = 3\nEND IF\n");
    ASSERT_EQ(apart.row(), 0u);
    ASSERT_EQ(joined.row(), 0u);
    // "ELSE IF B" is one character longer than "ELSEIF B", so source offsets after it differ
    // between the two texts. The comparison holds because a dump made with flags 0 leaves offsets
    // out.
    EXPECT_EQ(apart.tree(), joined.tree());
    const ParseNode* outer = FirstStatement(joined);
    ASSERT_EQ(outer->kind, kNodeIf);
    // An ELSEIF has no node kind of its own: it is a second IF node stored as the elsePart of the
    // first, and one END IF closes both.
    const ParseNode* inner = outer->ifBlock.elsePart;
    ASSERT_EQ(inner->kind, kNodeIf);
    ASSERT_NE(inner->ifBlock.elsePart, nullptr);
    EXPECT_EQ(inner->ifBlock.elsePart->kind, kNodeAssignment) << "the ELSE statements hang off the last ELSEIF";
}

// The targets form their own chain under a single assignment node, so A, B = 0 gives two linked
// targets and no second statement. The same list without an equals sign is row 122.
TEST(GrammarTrees, SeveralTargetsMakeOneAssignment) {
    Parsed parsed(L"A, B = 0\n");
    ASSERT_EQ(parsed.row(), 0u);
    const ParseNode* node = FirstStatement(parsed);
    ASSERT_EQ(node->kind, kNodeAssignment);
    EXPECT_EQ(node->next, nullptr);
    ASSERT_NE(node->assign.targets, nullptr);
    ASSERT_NE(node->assign.targets->next, nullptr);
    EXPECT_EQ(node->assign.targets->next->next, nullptr);
    EXPECT_EQ(Parsed(L"A, B\n").row(), 122u);
}

// The option word passed to the parse supplies the starting base, and an OPTION BASE statement in
// the text overrides it in both directions: base 1 over an empty word, and base 0 over
// kOptionBase1. A(10) gives only the upper bound, so the base shows up as the lower one.
TEST(GrammarTrees, DimensionsStartAtTheModulesBase) {
    struct Case {
        const wchar_t* text;
        uint32_t options;
        const wchar_t* dimension;
    } cases[] = {
        {L"DECLARE VARIABLE A(10)\n", 0, L"dimension 0 to 10"},
        {L"OPTION BASE 1\nDECLARE VARIABLE A(10)\n", 0, L"dimension 1 to 10"},
        {L"DECLARE VARIABLE A(10)\n", kOptionBase1, L"dimension 1 to 10"},
        {L"OPTION BASE 0\nDECLARE VARIABLE A(10)\n", kOptionBase1, L"dimension 0 to 10"},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text, 0, c.options);
        ASSERT_EQ(parsed.row(), 0u);
        EXPECT_NE(parsed.tree().find(c.dimension), std::wstring::npos) << parsed.tree();
    }
}

TEST(GrammarTrees, PlainNamesResolveToDeclaredVariablesConstantsOrProcedures) {
    struct Case {
        const wchar_t* text;
        uint32_t kind;   // of the last assigned value
        uint32_t flags;  // its variable flags (indexed) or procedure-reference argument flags
    } cases[] = {
        {L"DECLARE VARIABLE X(10)\nY = X(1)\n", kExprVariable, kVariableIndexed},
        {L"Y = X(1)\n", kExprProcedureRef, kArgumentsGiven},
        {L"%I = 1\nY = I\n", kExprProcedureRef, 0},
        {L"%I = 1\nY = %I\n", kExprVariable, 0},
        {L"DECLARE VARIABLE O\nY = O\n", kExprVariable, 0},
        {L"SUB S(P)\nY = P\nEND\nY = 0\n", kExprConstant, 0},
        {L"DECLARE CONST L = {1, 2}\nY = L\n", kExprNamedList, 0},
        {L"DECLARE CONST K = 3\nY = k\n", kExprConstant, 0},
        {L"DECLARE CONST F AS FUNCTION = \"Target\"\nY = F\n", kExprProcedureRef, 0},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        ASSERT_EQ(parsed.row(), 0u) << testing::PrintToString(std::wstring(c.text));
        // Only the main program is searched, so in the SUB S(P) case the value examined is the 0
        // of the last line, not the P assigned inside S.
        const ParseNode* value = LastAssignedValue(parsed);
        ASSERT_NE(value, nullptr) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(value->expr.exprKind, c.kind) << testing::PrintToString(std::wstring(c.text)) << parsed.tree();
        // The flags live in different members of the node for variables and procedure references,
        // so the kind decides which one may be read. For constants and named lists the flags
        // column of the table is not compared.
        if (c.kind == kExprVariable) EXPECT_EQ(value->expr.variable.flags, c.flags);
        if (c.kind == kExprProcedureRef) EXPECT_EQ(value->expr.procedureRef.flags, c.flags);
    }
    // A parameter written plainly is found; the constant's value is copied in.
    Parsed parameter(L"SUB S(P)\nY = p\nEND\n");
    const ParseNode* body = parameter.procedure(L"S")->procedure.body;
    EXPECT_EQ(body->assign.value->expr.exprKind, kExprVariable);
    Parsed target(L"DECLARE CONST F AS FUNCTION = \"Target\"\nY = F\n");
    // A constant declared AS FUNCTION leaves a reference to the procedure it names: the name in
    // the tree is TARGET, in upper case although the text writes "Target", and flags=0 says that
    // no argument list was given.
    EXPECT_NE(target.tree().find(L"procedure-ref type=25/0/0/0 flags=0 name=TARGET"), std::wstring::npos)
        << target.tree();
}

TEST(GrammarTrees, PostfixChainsFoldIntoCallsAndMembers) {
    Parsed member(L"DECLARE VARIABLE O\nY = O.B(1).C\n");
    ASSERT_EQ(member.row(), 0u);
    // The chain is stored from the outside in: the node for O.B(1).C is the last member C, its
    // object is B, and B's object is the variable O.
    const ParseNode* c = LastAssignedValue(member);
    ASSERT_EQ(c->expr.exprKind, kExprMember);
    EXPECT_STREQ(c->expr.member.member.text->units, L"C");
    const ParseNode* b = c->expr.member.object;
    ASSERT_EQ(b->expr.exprKind, kExprMember);
    // The (1) is folded into the member node for B as its arguments; no separate apply node stands
    // between B and C.
    EXPECT_EQ(b->expr.member.flags, kArgumentsGiven);
    EXPECT_EQ(b->expr.member.object->expr.exprKind, kExprVariable);

    Parsed twice(L"Y = F(1)(2)\n");
    const ParseNode* apply = LastAssignedValue(twice);
    // The first parentheses belong to the reference to F, so only the second pair needs an apply
    // node, whose operand is the call F(1).
    ASSERT_EQ(apply->expr.exprKind, kExprApply);
    EXPECT_EQ(apply->expr.apply.operand->expr.exprKind, kExprProcedureRef);

    Parsed self(L"Y = SELF.Name\n");
    const ParseNode* objectMember = LastAssignedValue(self);
    ASSERT_EQ(objectMember->expr.exprKind, kExprObjectMember);
    // The value in objectFlags tells the implied objects apart: 1 for SELF here, 2 for the leading
    // two dots inside a WITH block below.
    EXPECT_EQ(objectMember->expr.objectMember.objectFlags, 1u);

    Parsed with(L"WITH D\nY = ..X\nEND WITH\n");
    ASSERT_EQ(with.row(), 0u);
    const ParseNode* withMember = FirstStatement(with)->with.body->assign.value;
    ASSERT_EQ(withMember->expr.exprKind, kExprObjectMember);
    EXPECT_EQ(withMember->expr.objectMember.objectFlags, 2u);
    EXPECT_STREQ(withMember->expr.objectMember.member.text->units, L"X");

    Parsed alias(L"WITH D TO W\nWITH E\nY = W.X\nEND WITH\nEND WITH\nWITH F TO W\nEND WITH\n");
    ASSERT_EQ(alias.row(), 0u) << "the same alias in blocks one after the other";
    // W names the outer block while the reference stands in the inner one, so the node has to
    // record which block is meant; the level=1 checked next comes from that nesting. The name is
    // free again once its block has closed, which lets the last WITH reuse it.
    EXPECT_NE(alias.tree().find(L"object-member type=25/0/0/0 flags=0 name=X"), std::wstring::npos);
    EXPECT_NE(alias.tree().find(L"level=1 object=2"), std::wstring::npos) << alias.tree();
}

TEST(GrammarTrees, ListLiteralsNumberTheirPositionsAndKeepTheirNames) {
    Parsed parsed(L"Y = {1, 2, .K = 3}\n");
    ASSERT_EQ(parsed.row(), 0u);
    const ParseNode* list = LastAssignedValue(parsed);
    // The literal itself is a list-element node with keyForm 2, and its value heads the chain of
    // elements. Elements are the same node kind, with keyForm 1 and a key text when they are
    // named.
    ASSERT_EQ(list->expr.exprKind, kExprListElement);
    EXPECT_EQ(list->expr.element.keyForm, 2u);
    EXPECT_EQ(list->expr.flags, kExprFlagConstantContents);
    const ParseNode* e = list->expr.element.value;
    EXPECT_EQ(e->expr.element.index, 0);
    EXPECT_EQ(e->next->expr.element.index, 1);
    EXPECT_EQ(e->next->next->expr.element.keyForm, 1u);
    EXPECT_STREQ(e->next->next->expr.element.key.text->units, L"K");

    Parsed based(L"OPTION BASE 1\nY = {1, .K = 3, 2, , }\n");
    ASSERT_EQ(based.row(), 0u);
    // With base 1 the elements are 1 at index 1, the named K, 2 at index 2, then two empty ones at
    // 3 and 4. The comma before the closing brace therefore adds an element of its own.
    const ParseNode* f = LastAssignedValue(based)->expr.element.value;
    EXPECT_EQ(f->expr.element.index, 1);
    EXPECT_EQ(f->next->next->expr.element.index, 2) << "named elements take no position";
    EXPECT_EQ(f->next->next->next->expr.element.index, 3) << "an empty element is nil at its index";
    EXPECT_EQ(f->next->next->next->next->expr.element.index, 4);

    Parsed empty(L"Y = {}\n");
    ASSERT_EQ(empty.row(), 0u);
    EXPECT_EQ(LastAssignedValue(empty)->expr.element.value, nullptr) << "{} is the empty list";
    Parsed variable(L"Y = {X}\n");
    // X is not a constant, so the list loses the constant-contents flag that {1, 2, .K = 3}
    // carries.
    EXPECT_EQ(LastAssignedValue(variable)->expr.flags, 0u);
}

// Leaves every bit set in the stack below the caller's frame, where a parse's frames will lie.
__attribute__((noinline)) void FillStackBelow() {
    // The array is volatile so that the writes are really made although nothing reads them, and
    // the function is kept out of line so that the array lies in a frame of its own, which the
    // next call from the same caller then reuses.
    volatile unsigned char bytes[48 * 1024];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xFF;
}

TEST(GrammarTrees, TokensOwnNoFlagsFromWhatTheStackHeld) {
    // The parser's look-ahead is a local of its frame; a token's flag bits once came from
    // whatever an earlier call left there, so positional elements read as named (row 46).
    for (const wchar_t* text : {L"Y = {1, \"two\"}\n", L"DECLARE CONST L = {1, \"two\", 3}\nY = L\n",
                                L"WITH D\nY = {.A = 1, 2}\nEND WITH\n"}) {
        // The fill has to come directly before each parse, since a parse and the checks after it
        // write over the same stack region.
        FillStackBelow();
        Parsed parsed(text);
        EXPECT_EQ(parsed.row(), 0u) << parsed.where();
    }
    FillStackBelow();
    Parsed parsed(L"Y = {1, 2, .K = 3}\n");
    ASSERT_EQ(parsed.row(), 0u);
    const ParseNode* e = LastAssignedValue(parsed)->expr.element.value;
    EXPECT_EQ(e->expr.element.index, 0);
    EXPECT_EQ(e->next->expr.element.index, 1);
}

// An unmarked SUB gets scope 1 in mode 0 and scope 2 in mode 1, the values that PRIVATE and PUBLIC
// give in either mode.
TEST(GrammarTrees, ProceduresTakeTheirScopeByTheMode) {
    for (uint32_t mode : {0u, 1u}) {
        Parsed parsed(L"SUB S\nEND\nPRIVATE SUB P\nEND\nPUBLIC FUNCTION F\nEND\n", mode);
        ASSERT_EQ(parsed.row(), 0u);
        EXPECT_EQ(parsed.procedure(L"S")->procedure.scope, mode == 1 ? 2u : 1u);
        EXPECT_EQ(parsed.procedure(L"P")->procedure.scope, 1u);
        EXPECT_EQ(parsed.procedure(L"F")->procedure.scope, 2u);
        EXPECT_EQ(parsed.procedure(L"F")->procedure.result->declaration.type.valueType, kTypeAny)
            << "a FUNCTION without AS returns any type";
        EXPECT_EQ(parsed.procedure(L"S")->procedure.result, nullptr);
    }
}

// RESIZE of an undeclared $G also declares it: the name enters the globals list without its
// prefix, and the statement's slot points at that very node rather than at a copy. The lower bound
// is 0 because no base option is set.
TEST(GrammarTrees, ResizeDeclaresByItsPrefix) {
    Parsed global(L"RESIZE $G(10)\n");
    ASSERT_EQ(global.row(), 0u);
    ASSERT_NE(global.root->root.globals, nullptr);
    EXPECT_STREQ(global.root->root.globals->declaration.name.text->units, L"G");
    const ParseNode* item = FirstStatement(global)->resize.items;
    ASSERT_EQ(item->kind, kNodeVariableSlot);
    EXPECT_EQ(item->slot.entry, global.root->root.globals);
    EXPECT_EQ(item->slot.bounds->bounds.defaultLower, 0u);
}

TEST(GrammarTrees, ATextProcedureReturnsItsLinesJoined) {
    Parsed parsed(L"TEXT T\n>ab\n>cd\nEND TEXT\n");
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    const ParseNode* t = parsed.procedure(L"T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->procedure.procedureKind, 4u);
    // The body is an ordinary assignment of one constant to the procedure's own result
    // declaration, so the target's entry must be the same node as procedure.result.
    const ParseNode* body = t->procedure.body;
    ASSERT_EQ(body->kind, kNodeAssignment);
    EXPECT_EQ(body->assign.mode, 1u);
    EXPECT_EQ(body->assign.targets->expr.variable.entry, t->procedure.result);
    // The > markers are dropped and each line ends in CR LF, the last one included, whatever line
    // ending the source uses.
    EXPECT_STREQ(body->assign.value->expr.constant.value.v.text->units, L"ab\r\ncd\r\n");

    // Lines of every length, an empty one among them, join in order.
    const std::wstring longLine(3000, L'x');
    // The text after > is kept unit for unit: the empty line leaves just its CR LF, and "> c"
    // keeps its leading space.
    Parsed many(L"TEXT T\n>a\n>\n>" + longLine + L"\n>b\n> c\nEND TEXT\n");
    ASSERT_EQ(many.row(), 0u) << many.where();
    EXPECT_EQ(std::wstring(many.procedure(L"T")->procedure.body->assign.value->expr.constant.value.v.text->units),
              L"a\r\n\r\n" + longLine + L"\r\nb\r\n c\r\n");
}

TEST(GrammarTrees, TheMainProgramStartsAtItsFirstStatement) {
    Parsed parsed(L"DECLARE VARIABLE A\n\nA = 1\nEND\nSUB S\nEND\n");
    ASSERT_EQ(parsed.row(), 0u);
    // DECLARE VARIABLE A fills offsets 0 to 17 and the two line feeds 18 and 19, so the first
    // statement is at 20. A = 1 takes 20 to 24 with its line feed at 25, and endOffset 26 is where
    // END begins.
    EXPECT_EQ(parsed.main()->offset, 20u);
    EXPECT_EQ(parsed.main()->procedure.endOffset, 26u);
    Parsed empty(L"");
    ASSERT_NE(empty.main(), nullptr) << "an empty module has its nameless main procedure";
}

TEST(GrammarTrees, DeclarationsCollectIntoTheirLists) {
    Parsed parsed(
        L"DECLARE LIBRARY \"u.dll\" FUNCTION A(X) AS INTEGER ALIAS \"AA\"\n"
        L"DECLARE LIBRARY \"u.dll\" SUB B(...)\n"
        L"DECLARE TYPE P\nX AS REAL\nBYREF Y AS STRING(8)\nEND TYPE\n"
        L"DECLARE VARIABLE V AS P\n"
        L"SUB S(%Q, BYREF R() AS INTEGER(2))\nDECLARE STATIC VARIABLE L\nEND\n");
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    ParseNode* root = parsed.root;
    ASSERT_NE(root->root.libraries, nullptr);
    EXPECT_EQ(root->root.libraries->next, nullptr) << "one library of that name";
    // Both declarations name "u.dll", so they share one library node, compared here by address.
    EXPECT_EQ(root->root.declaredProcedures->procedure.library, root->root.libraries);
    const ParseNode* b = root->root.declaredProcedures;  // newest first
    // The ... in B's parameter list is recorded as a count of -1, so code that uses the count has
    // to treat a negative value apart.
    EXPECT_EQ(b->procedure.argumentCount, -1);
    const ParseNode* a = b->next;
    EXPECT_EQ(a->procedure.argumentCount, 1);
    EXPECT_STREQ(a->procedure.alias->units, L"AA");
    EXPECT_EQ(a->procedure.result->declaration.type.valueType, kTypeInt32);
    const ParseNode* type = root->root.types;
    // Type indexes start at 1, and V refers to P through the same number in typeIndex below.
    EXPECT_EQ(type->typeDefinition.index, 1u);
    EXPECT_EQ(root->root.globals->declaration.type.valueType, kTypeStructure);
    EXPECT_EQ(root->root.globals->declaration.type.typeIndex, 1u);
    const ParseNode* s = parsed.procedure(L"S");
    EXPECT_EQ(s->procedure.parameterCount, 2u);
    EXPECT_EQ(s->procedure.argumentCount, 0) << "arguments are counted only when declarations are required";
    // Parameters keep their written order, unlike the declared procedures above, so next leads
    // from %Q to R.
    const ParseNode* r = s->procedure.parameters->next;
    EXPECT_EQ(r->declaration.flags, kDeclarationPlainName | kDeclarationArray);
    EXPECT_EQ(r->declaration.type.flags, kTypeByRef);
    // The size in parentheses picks the value type: INTEGER(2) is kTypeInt16, while plain INTEGER
    // for A's result is kTypeInt32.
    EXPECT_EQ(r->declaration.type.valueType, kTypeInt16);
    EXPECT_EQ(s->procedure.locals->declaration.scope, 3u);
}

// Each fragment is searched for in the whole dump, so this checks that the nodes exist, not where
// they stand. EXIT FOR is written inside a DO to show that it names the outer loop, and CASE 1
// under EXCEPTION is expected as the text "1", not as a number.
TEST(GrammarTrees, StatementsBuildTheirNodes) {
    Parsed parsed(
        L"FOR I = 1 TO 10 STEP 2\nDO\nEXIT FOR\nLOOP\nNEXT\n"
        L"SELECT CASE X\nCASE 1, IS > 5, 2 TO 3\nCASE ELSE\nEND SELECT\n"
        L"TRY\nSTOP\nEXCEPTION\nCASE 1, \"E\"\nRESUME\nCASE ELSE\nRAISE\nEND TRY\n"
        L"SCAN\nCONTINUE SCAN\nNEXT\n"
        L"FOREACH E IN C\nNEXT\n");
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    const std::wstring tree = parsed.tree();
    for (const wchar_t* expected : {L"for\n", L"exit target=2", L"do sense=0", L"case-item form=1 op=12",
                                    L"case-item form=2", L"try\n", L"value=string:1", L"value=string:E", L"resume",
                                    L"raise", L"continue target=4", L"foreach"})
        EXPECT_NE(tree.find(expected), std::wstring::npos) << expected << "\n" << tree;
}

}  // namespace

namespace {

TEST(GrammarTrees, PointsAndCellReferencesCarryTheirParts) {
    struct Case {
        const wchar_t* text;
        uint32_t options;
        const wchar_t* expected;
    } cases[] = {
        {L"#[1, 2]", 0, L"point=0"},
        {L"@[3 POLAR 45, 6]", 0, L"point=7"},
        {L"@[]", 0, L"point=5"},
        {L"[Book1]Sheet1!A1", kOptionCellReferences, L"cell=6,1,1 book=Book1 sheet=Sheet1 last= defined="},
        {L"Sheet1:Sheet3!B2", kOptionCellReferences, L"cell=6,2,2 book= sheet=Sheet1 last=Sheet3 defined="},
        {L"Sheet1!Total", kOptionCellReferences, L"sheet=Sheet1 last= defined=Total"},
        {L"R[-1]C", kOptionCellReferences | kOptionRowColumnFirst, L"cell=7,0,-1"},
    };
    for (const Case& c : cases) {
        // Mode 2 parses the text as a single expression, which is then found in root.expression
        // rather than in a procedure body.
        Parsed parsed(c.text, 2, c.options);
        ASSERT_EQ(parsed.row(), 0u) << testing::PrintToString(std::wstring(c.text));
        // R[-1]C shows the order of the numbers after the first: the row offset -1 comes last,
        // behind the column's 0. A1 and B2 cannot show it, as their row and column are equal.
        // Total is no cell address, so it lands in the defined field.
        EXPECT_NE(parsed.tree().find(c.expected), std::wstring::npos) << parsed.tree();
    }
    Parsed point(L"#[1, 2]", 2);
    const ParseNode* p = point.expression();
    EXPECT_EQ(p->expr.type.valueType, kTypeNamedObject);
    EXPECT_NE(p->expr.point.parts[0], nullptr);
    EXPECT_NE(p->expr.point.parts[1], nullptr);
    // The parts array is filled from the front, and a point with two coordinates leaves the third
    // part null.
    EXPECT_EQ(p->expr.point.parts[2], nullptr);
}

TEST(GrammarTrees, NamedArgumentsAndAtPathsKeepTheirKeys) {
    Parsed call(L"F(.Name = 1, .(\"x\") = 2)", 2);
    ASSERT_EQ(call.row(), 0u);
    // Named arguments use the same structure as a list literal: a node with keyForm 2 whose value
    // heads the chain of arguments.
    const ParseNode* args = call.expression()->expr.procedureRef.arguments;
    ASSERT_EQ(args->expr.exprKind, kExprListElement);
    EXPECT_EQ(args->expr.element.keyForm, 2u);
    EXPECT_EQ(args->expr.flags & kExprFlagConstant, kExprFlagConstant) << "all its values are constants";
    EXPECT_STREQ(args->expr.element.value->expr.element.key.text->units, L"Name") << "as written";
    // Keys are stored as written but compared without regard to case, so .A and .a are a repeat,
    // row 46.
    EXPECT_EQ(Parsed(L"F(.A = 1, .a = 2)", 2).row(), 46u);

    Parsed at(L"@Doc!Part", 2);
    ASSERT_EQ(at.row(), 0u);
    const ParseNode* object = at.expression();
    ASSERT_EQ(object->expr.exprKind, kExprObjectRef);
    EXPECT_EQ(object->expr.objectRef.flags, 8u);
    // The path is stored as one text in upper case with U+001C between the names. DOC, the
    // separator and PART make the 8 units compared.
    EXPECT_EQ(std::wstring(object->expr.objectRef.name.text->units, 8), std::wstring(L"DOC\x1CPART", 8));
    // The hash covers the first name alone, not the joined text; the longer path below has the
    // same hash.
    EXPECT_EQ(object->expr.objectRef.name.hash, NameHash(L"DOC"));

    // Every name of a longer path takes the comparison form, full-width letters too.
    Parsed path(L"@Doc!\xFF50\xFF41rt!Sub!x!\xFF21" L"b", 2);
    ASSERT_EQ(path.row(), 0u);
    const CountedText* name = path.expression()->expr.objectRef.name.text;
    // The count includes the terminating NUL, hence the minus one. The literal is split before AB
    // because a hex escape would otherwise take A and B as further digits.
    EXPECT_EQ(std::wstring(name->units, name->count - 1), L"DOC\x1CPART\x1CSUB\x1CX\x1C" L"AB");
    EXPECT_EQ(path.expression()->expr.objectRef.name.hash, NameHash(L"DOC"));
}

}  // namespace

namespace {

// What "mcdump tree" prints after the result line: the root's lists, each node with its offset,
// name, hash, type, flags and constant.
TEST(GrammarTrees, TheDumpListsTheRootsListsInOrder) {
    ParseContext context{};
    // Unlike the trees above, this dump carries offsets. The lines start at 0, 30 and 50, which
    // puts G at 17, the constant K at 44 and the K of K * 3 at 54.
    const std::wstring dump = DumpTreeOf(L"DECLARE VARIABLE G AS INTEGER\nDECLARE CONST K = 2\nG = K * 3\n", &context);
    const size_t result = dump.find(L"result 0 row 0");
    const size_t globals = dump.find(L"globals:\n    declaration @17 name=G hash=");
    const size_t constants = dump.find(L"constants:\n    constant @44 name=K");
    EXPECT_NE(result, std::wstring::npos) << dump;
    EXPECT_NE(globals, std::wstring::npos) << dump;
    EXPECT_NE(constants, std::wstring::npos) << dump;
    // The find results are positions in the dump, so comparing them checks the order of the
    // sections: result line, globals, constants.
    EXPECT_LT(result, globals);
    EXPECT_LT(globals, constants);
    EXPECT_NE(dump.find(L"type=5/0/0/0 scope=1"), std::wstring::npos) << dump;
    // K * 3 is folded at K's place, with the constant's value copied in.
    EXPECT_NE(dump.find(L"expression.constant @54 type=5/0/0/0 flags=1 value=integer(4):6"), std::wstring::npos)
        << dump;
    EXPECT_NE(dump.find(L"root @0 options=00000000"), std::wstring::npos) << dump;
}

}  // namespace
