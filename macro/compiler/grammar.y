/* The grammar of the macro language, for Bison's LALR(1) yacc.c skeleton.
 *
 * Token codes are the scanner's (258-375; single characters as themselves). The actions here
 * switch the scanner where a production needs it; each action of the form "MEMBER_NAME_ON"
 * applies only when no look-ahead has been read yet: after "." the parser reads the next token
 * before it reduces, and the scanner has already read it as a member name.
 *
 * Two shift/reduce conflicts remain and are meant: a plain name or a string before ":" may be
 * an operand or the first sheet of a sheet range; both shift, as "Sheet1:Sheet3!B2" needs.
 */

%code top {
#include <cstring>
}

%code requires {
#include "compiler/parse_tree.h"
}

%code {
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler/action_values.h"
#include "compiler/expression_actions.h"
#include "compiler/program_actions.h"
#include "compiler/statement_actions.h"

// The state and value stacks start with 200 entries on the parser's own frame and grow
// there by copying, up to 500 entries.
#define YYINITDEPTH 200
#define YYMAXDEPTH 500
#define YYSTACK_USE_ALLOCA 1

namespace {

int mclex(TokenValue* value) {
    // The scanner writes the look-ahead itself, not a token to be copied into it.
    g_parseContext->tokenTarget = value;
    const int token = NextToken(1);
    if (g_tokenObserver) g_tokenObserver(token, *value);
    return token;
}

void mcerror(const char* message) {
    // A full stack is reported by LalrParse as its own row.
    if (std::strcmp(message, "memory exhausted") == 0) return;
    ReportParseError(kParseErrorSyntax);
}

}  // namespace

// The member-name position: the next name is read as a plain name.
#define MEMBER_NAME_ON() \
    do { \
        if (yychar == MCEMPTY) g_parseContext->scanFlags |= kScanMemberName; \
    } while (0)
#define MEMBER_NAME_OFF() (g_parseContext->scanFlags &= ~kScanMemberName)
// Runs an action's helper: an answer of 1 goes on with error recovery, 2 gives up at once.
#define RUN_ACTION(call) \
    do { \
        switch (call) { \
        case kActionError: YYERROR; \
        case kActionGiveUp: YYABORT; \
        default: break; \
        } \
    } while (0)
#define SCANNER_ON(bit) (g_parseContext->scanFlags |= (bit))
#define SCANNER_OFF(bit) (g_parseContext->scanFlags &= ~(bit))
// An action's answer: 1 goes on with error recovery, 2 gives the parse up.
#define ACT(call) \
    do { \
        const int answer_ = (call); \
        if (answer_ == 1) YYERROR; \
        if (answer_ == 2) YYABORT; \
    } while (0)
}

%define api.prefix {mc}
%define api.pure full
%define api.value.type {TokenValue}
%token-table
%expect 2

%token T_NUMBER 258 T_STRING 259 T_PREFIXED 260 T_DATE 261 T_TIME 262 T_DATETIME 263
%token T_INTERVAL 264 T_CELLREF 265 T_RESERVED266 266 T_BRACKETNAME 267 T_NAME 268
%token T_OBJECTNAME 269 T_WITHALIAS 270 T_RAWLINE 271 T_OWNNAME 272
%token T_START_EXPR 273 T_START_MODULE 274 T_START_STATEMENT 275 T_START_DECL 276
%token K_POLAR 277 T_EOL 278 K_NIL 279 K_TEXT 280 K_NOTHING 281 K_OR 282 K_AND 283
%token K_NOT 284 K_ORB 285 K_ANDB 286 K_NOTB 287 K_XORB 288 T_DCOLON 289 K_DO 290
%token K_END 291 K_IN 292 K_LIKE 293 K_MOD 294 K_DIV 295 K_MATCH 296 K_FUNCTION 297
%token K_SUB 298 K_METHOD 299 K_EVENT 300 K_PUBLIC 301 K_PRIVATE 302 K_STATIC 303
%token K_CALL 304 K_OPTION 305 K_BASE 306 K_EXPLICIT 307 K_COMPARE 308 K_BINARY 309
%token K_SPREADSHEET 310 K_IF 311 K_THEN 312 K_ELSEIF 313 K_ELSE 314 K_FOR 315 K_TO 316
%token K_STEP 317 K_NEXT 318 K_FOREACH 319 K_CONTINUE 320 K_WHILE 321 K_LOOP 322
%token K_UNTIL 323 K_SELECT 324 K_CASE 325 K_IS 326 K_SCAN 327 K_WITH 328 K_SELF 329
%token K_DEFAULT 330 K_EXIT 331 K_STOP 332 K_RESIZE 333 K_REM 334 K_LET 335 K_SET 336
%token K_EXCEPTION 337 K_RESUME 338 K_RAISE 339 K_TRY 340 K_DECLARE 341 K_LIBRARY 342
%token K_BEGIN 343 K_ALIAS 344 K_VARIABLE 345 K_CONST 346 K_BYREF 347 K_INCLUDE 348
%token K_AS 349 K_TYPE 350
/* The type keywords come as names; their codes stay reserved. */
%token K_STRING 351 K_INTEGER 352 K_REAL 353 K_DECIMAL 354 K_CURRENCY 355 K_VARIANT 356
%token K_BOOLEAN 357 K_OBJECT 358 K_NAMEDOBJECT 359 K_DATEWORD 360 K_TIMEWORD 361
%token K_DATETIMEWORD 362 K_INTERVALWORD 363 K_EXPRESSION 364
%token K_TRUE 365 K_ON 366 K_FALSE 367 K_OFF 368 K_FEXP 369 T_GE 370 T_LE 371 T_NE 372
%token T_RESERVED373 373 T_PREC374 374 T_UNARY 375

/* Loosest first. */
%left K_OR
%left K_AND
%precedence K_NOT
%left K_XORB
%left K_ORB
%left K_ANDB
%precedence K_NOTB
%left K_IN K_LIKE K_MATCH
%left '=' '<' '>' T_LE T_GE T_NE K_IS
%left '&'
%left '+' '-'
%left '*' '/' K_MOD K_DIV
%precedence K_AS
%precedence T_UNARY
%left '^'
%precedence '%'
%left T_DCOLON
%left ':'

%start Program

%%

/* ---- Programs, procedures and declarations ---------------------------------------------- */

Program
    : T_START_EXPR { ACT(ActMainProcedureBegin(&$$, true)); } Expression { ACT(ActProgramExpression(&$$, &$2, &$3)); }
    | T_START_EXPR
    | T_START_MODULE { ACT(ActMainProcedureBegin(&$$, false)); } ModuleBody { ACT(ActProgramBody(&$$, &$2, nullptr)); }
    | T_START_STATEMENT { ACT(ActMainProcedureBegin(&$$, true)); } StatementLine NewLine { ACT(ActProgramBody(&$$, &$2, &$3)); }
    | T_START_STATEMENT
    | T_START_DECL DeclarationLines
    | T_START_DECL
    ;

ModuleBody
    : %empty
    | ModuleItems ModuleRest
    | StatementList AfterMain { ActMainStatements(&$1); }
    | K_END NewLine ModuleTail { ActMainEnd(&$1); }
    ;

ModuleRest
    : %empty
    | StatementList AfterMain { ActMainStatements(&$1); }
    | K_END NewLine ModuleTail { ActMainEnd(&$1); }
    ;

AfterMain
    : %empty
    | K_END NewLine ModuleTail { ActMainEnd(&$1); }
    | ModuleItems
    ;

ModuleTail
    : %empty
    | ModuleItems
    ;

ModuleItems
    : ModuleItem NewLine
    | ModuleItems ModuleItem NewLine
    ;

ModuleItem
    : ProcedureDefinition { ActModuleProcedure(&$1); }
    | ModuleDeclaration
    ;

DeclarationLines
    : ModuleDeclaration NewLine
    | DeclarationLines ModuleDeclaration NewLine
    ;

ModuleDeclaration
    : Declare
    | Include
    | Option
    ;

NewLine
    : T_EOL
    ;

ProcedureDefinition
    : Visibility ProcedureKind { ACT(ActCheckProcedureScope(&$1, &$2)); }
      ProcedureName ParameterPart NewLine { ACT(DefineProcedure(&$$, &$1, &$2, &$4, &$5)); }
      ProcedureDeclares OptStatements ProcedureEnd { ACT(ActProcedureEnd(&$$, &$7, &$9, &$10, static_cast<int32_t>($10.aux))); }
    | Visibility K_TEXT { SCANNER_ON(kScanRawLines); }
      T_NAME NewLine RawLines { SCANNER_OFF(kScanRawLines); } TextEnd { ACT(ActTextProcedure(&$$, &$1, &$2, &$4, &$6, &$8)); }
    ;

Visibility
    : %empty { ActVisibility(&$$, 0); }
    | K_PUBLIC { ActVisibility(&$$, K_PUBLIC); }
    | K_PRIVATE { ActVisibility(&$$, K_PRIVATE); }
    ;

ProcedureKind
    : K_FUNCTION
    | K_SUB
    | K_METHOD
    | K_EVENT
    ;

ProcedureName
    : { MEMBER_NAME_ON(); } T_NAME { $$ = $2; }
    ;

ProcedureEnd
    : K_END { $$ = $1; $$.aux = 0; }
    | K_END ProcedureKind { $$ = $1; $$.aux = static_cast<uint32_t>($2.token); }
    ;

ProcedureDeclares
    : %empty
    | ProcedureDeclares Declare NewLine
    ;

RawLines
    : %empty { SetEmptyValue(&$$); }
    | RawLineList
    ;

RawLineList
    : T_RAWLINE OptNewLine { ACT(ActRawLines(&$$, nullptr, &$1)); }
    | RawLineList T_RAWLINE OptNewLine { ACT(ActRawLines(&$$, &$1, &$2)); }
    ;

OptNewLine
    : %empty
    | T_EOL
    ;

TextEnd
    : K_END K_TEXT
    | K_END
    ;

ParameterPart
    : ParameterList { ACT(ActParameterPart(&$$, &$1, nullptr)); }
    | '(' ParameterList ')' AsClause { ACT(ActParameterPart(&$$, &$2, &$4)); }
    ;

ParameterList
    : %empty { ActParameterList(&$$, nullptr, 0); }
    | Ellipsis { ActParameterList(&$$, nullptr, 1); }
    | Parameters VarArgTail { ActParameterList(&$$, &$1, $2.aux); }
    ;

Parameters
    : Parameter
    | Parameters ',' Parameter { ACT(ActNextParameter(&$$, &$1, &$3)); }
    ;

Parameter
    : ByRef ParameterName ArrayMark AsClause { ACT(ActParameter(&$$, &$1, &$2, $2.aux == '%', $3.aux != 0, &$4)); }
    ;

ArrayMark
    : %empty { SetFlagValue(&$$, 0); }
    | '(' ')' { SetFlagValue(&$$, 1); }
    ;

/* A prefixed name's declaration starts at its prefix, as a prefixed reference does. */
ParameterName
    : '%' ProcedureName { $$ = $2; $$.offset = $1.offset; $$.aux = '%'; }
    | T_NAME { $$ = $1; $$.aux = 0; }
    ;

VarArgTail
    : %empty { SetFlagValue(&$$, 0); }
    | ',' Ellipsis { SetFlagValue(&$$, 1); }
    ;

Ellipsis
    : '.' '.' '.' { MEMBER_NAME_OFF(); }
    ;

AsClause
    : %empty { ActAsClause(&$$, nullptr); }
    | K_AS TypeDesignation { ActAsClause(&$$, &$2); }
    ;

TypeDesignation
    : T_NAME TypeArguments { ACT(ResolveTypeName(&$$, &$1, &$2)); }
    | K_BINARY TypeArguments { ACT(ActBinaryType(&$$, &$1, &$2)); }
    | K_FUNCTION { ActFunctionType(&$$); }
    ;

TypeArguments
    : %empty { ActTypeArguments(&$$, nullptr); }
    | '(' TypeArgumentList ')' { ActTypeArguments(&$$, &$2); }
    ;

TypeArgumentList
    : TypeArgument { ACT(ActTypeArgument(&$$, nullptr, &$1)); }
    | TypeArgumentList ',' TypeArgument { ACT(ActTypeArgument(&$$, &$1, &$3)); }
    ;

TypeArgument
    : %empty { SetEmptyValue(&$$); }
    | ConstantExpression
    ;

ByRef
    : %empty { SetEmptyValue(&$$); }
    | K_BYREF
    ;

Declare
    : K_DECLARE LibraryClause DeclareBody { ACT(ActDeclare(&$$, &$1, &$2, &$3)); }
    ;

LibraryClause
    : %empty { SetEmptyValue(&$$); }
    | K_LIBRARY ConstantExpression { ACT(ActLibraryClause(&$$, &$2)); }
    ;

DeclareBody
    : K_BEGIN NewLine DeclareLines DeclareEnd { $$ = $3; }
    | DeclareItem
    ;

DeclareEnd
    : K_END
    | K_END K_DECLARE
    ;

DeclareLines
    : %empty { SetEmptyValue(&$$); }
    | DeclareLines DeclareItem NewLine { ActNextInList(&$$, &$1, &$2); }
    ;

DeclareItem
    : DeclScope DeclareWhat { $$ = $2; }
    ;

DeclScope
    : %empty { ActDeclScope(&$$, 0); }
    | K_PRIVATE { ActDeclScope(&$$, 1); }
    | K_PUBLIC { ActDeclScope(&$$, 2); }
    | K_STATIC { ActDeclScope(&$$, 3); }
    ;

DeclareWhat
    : VariableDecl
    | ProcedureSignature
    | ConstDecl
    | TypeDecl
    ;

VariableDecl
    : K_VARIABLE VariableItems { $$ = $2; }
    ;

VariableItems
    : VariableItem
    | VariableItems ',' VariableItem { ActNextInList(&$$, &$1, &$3); }
    ;

VariableItem
    : VarName Dimensions AsClause { ACT(ActVariableItem(&$$, &$1, static_cast<int32_t>($1.aux), &$2, &$3)); }
    ;

VarName
    : '%' ProcedureName { $$ = $2; $$.offset = $1.offset; $$.aux = '%'; }
    | '$' ProcedureName { $$ = $2; $$.offset = $1.offset; $$.aux = '$'; }
    | T_NAME { $$ = $1; $$.aux = 0; }
    ;

Dimensions
    : %empty { SetEmptyValue(&$$); }
    | '(' BoundList ')' { $$ = $2; }
    ;

BoundList
    : Bound
    | BoundList ',' Bound { ActNextInList(&$$, &$1, &$3); }
    ;

Bound
    : ConstantExpression { ACT(ActBound(&$$, nullptr, &$1)); }
    | ConstantExpression K_TO ConstantExpression { ACT(ActBound(&$$, &$1, &$3)); }
    ;

ProcedureSignature
    : ProcedureKind T_NAME SignatureParameters AliasClause { ACT(ActProcedureSignature(&$$, &$1, &$2, &$3, &$4)); }
    ;

SignatureParameters
    : '(' ParameterList ')' AsClause { ACT(ActParameterPart(&$$, &$2, &$4)); }
    ;

AliasClause
    : %empty { SetEmptyValue(&$$); }
    | K_ALIAS ConstantExpression { $$ = $2; }
    ;

ConstDecl
    : K_CONST ConstItems { SetEmptyValue(&$$); }
    ;

ConstItems
    : ConstItem
    | ConstItems ',' ConstItem
    ;

ConstItem
    : T_NAME AsClause '=' ConstValue { ACT(ActConstItem(&$$, &$1, &$2, &$4)); }
    ;

ConstValue
    : Expression { ACT(ActConstValue(&$$)); }
    ;

TypeDecl
    : K_TYPE T_NAME { ActTypeDeclBegin(&$1); } NewLine TypeFields TypeEnd { ACT(ActTypeDecl(&$$, &$1, &$2, &$5)); }
    ;

TypeEnd
    : K_END
    | K_END K_TYPE
    ;

TypeFields
    : %empty { SetEmptyValue(&$$); }
    | TypeFields TypeField NewLine { ACT(ActNextTypeField(&$$, &$1, &$2)); }
    ;

TypeField
    : ByRef T_NAME Dimensions AsClause { ACT(ActTypeField(&$$, &$1, &$2, &$3, &$4)); }
    ;

Include
    : K_INCLUDE IncludeScope IncludeItems { SetEmptyValue(&$$); }
    ;

IncludeScope
    : %empty { ActDeclScope(&$$, 1); }
    | K_PUBLIC { ActDeclScope(&$$, 2); }
    | K_PRIVATE { ActDeclScope(&$$, 1); }
    ;

IncludeItems
    : IncludeItem
    | IncludeItems ',' IncludeItem
    ;

IncludeItem
    : ConstantExpression { ACT(ActIncludeItem(&$$, &$1)); }
    ;

Option
    : K_OPTION OptionWhat
    ;

OptionWhat
    : K_EXPLICIT { ACT(ActOption(&$$, &$1, K_EXPLICIT, nullptr)); }
    | K_SPREADSHEET T_NUMBER { ACT(ActOption(&$$, &$1, K_SPREADSHEET, &$2)); }
    | K_COMPARE CompareMode CompareForm { ACT(ActCompareOption(&$$, &$1, $2.token, &$3)); }
    | K_BASE T_NUMBER { ACT(ActOption(&$$, &$1, K_BASE, &$2)); }
    | K_BINARY T_NUMBER { ACT(ActOption(&$$, &$1, K_BINARY, &$2)); }
    | K_MATCH { ACT(ActOption(&$$, &$1, K_MATCH, nullptr)); }
    | T_NAME T_NUMBER { ACT(SetOptionByName(&$$, &$1, &$2)); }
    ;

CompareMode
    : K_BINARY
    | K_TEXT
    ;

CompareForm
    : %empty { SetEmptyValue(&$$); }
    | ',' T_NUMBER { $$ = $2; }
    ;

/* ---- Statements ---------------------------------------------------------------------------- */

OptStatements
    : %empty { SetEmptyValue(&$$); }
    | StatementList
    ;

StatementList
    : StatementLine NewLine
    | StatementList StatementLine NewLine { ActNextInList(&$$, &$1, &$2); }
    ;

StatementLine
    : Assignment
    | IfStatement
    | ForStatement
    | ForEachStatement
    | ScanStatement
    | WithStatement
    | DoStatement
    | SelectStatement
    | ExitStatement
    | ContinueStatement
    | K_STOP { ACT(ActStop(&$$)); }
    | K_RESUME { ACT(ActResume(&$$)); }
    | RaiseStatement
    | ResizeStatement
    | TryStatement
    ;

Assignment
    : AssignPrefix Target AssignTail { ACT(ActAssignment(&$$, &$1, &$2, &$3)); }
    ;

AssignPrefix
    : %empty { SetEmptyValue(&$$); }
    | K_LET
    | K_SET
    | K_CALL
    ;

AssignTail
    : %empty { SetEmptyValue(&$$); }
    | MoreTargets '=' Expression { ACT(ActAssignTail(&$$, &$1, &$3)); }
    ;

MoreTargets
    : %empty { SetEmptyValue(&$$); }
    | ',' TargetList { $$ = $2; }
    ;

TargetList
    : Target
    | TargetList ',' Target { ActNextInList(&$$, &$1, &$3); }
    ;

Target
    : Reference
    | '(' Expression ')' Postfixes { ACT(ActParenthesizedTarget(&$$, &$2, &$4)); }
    ;

IfStatement
    : K_IF Expression OptThen NewLine OptStatements ElseIfParts ElsePart IfEnd { ACT(ActIf(&$$, &$1, &$2, &$5, &$6, &$7)); }
    ;

OptThen
    : %empty
    | K_THEN
    ;

ElseIfParts
    : %empty { SetEmptyValue(&$$); }
    | ElseIfParts ElseIfPart { ACT(ActNextElseIf(&$$, &$1, &$2)); }
    ;

ElseIfPart
    : ElseIfWord Expression OptThen NewLine OptStatements { ACT(ActElseIf(&$$, &$1, &$2, &$5)); }
    ;

ElseIfWord
    : K_ELSEIF
    | K_ELSE K_IF
    ;

ElsePart
    : %empty { SetEmptyValue(&$$); }
    | K_ELSE NewLine OptStatements { $$ = $3; }
    ;

IfEnd
    : K_END
    | K_END K_IF
    ;

ForStatement
    : K_FOR LoopVariable '=' Expression K_TO Expression StepClause { ActNestingOn(&$1, kScanInFor); }
      NewLine OptStatements K_NEXT { ACT(ActFor(&$$, &$1, &$2, &$4, &$6, &$7, &$10)); }
    ;

StepClause
    : %empty { SetEmptyValue(&$$); }
    | K_STEP Expression { $$ = $2; }
    ;

LoopVariable
    : '%' ProcedureName { ACT(ActLoopVariable(&$$, &$2, '%')); }
    | '$' ProcedureName { ACT(ActLoopVariable(&$$, &$2, '$')); }
    | T_NAME { ACT(ActLoopVariable(&$$, &$1, 0)); }
    ;

ForEachStatement
    : K_FOREACH LoopVariable K_IN Expression { ActNestingOn(&$1, kScanInForEach); } NewLine OptStatements K_NEXT { ACT(ActForEach(&$$, &$1, &$2, &$4, &$7)); }
    ;

DoStatement
    : K_DO DoHead { ActNestingOn(&$1, kScanInDo); } NewLine OptStatements K_LOOP DoTail { ACT(ActDo(&$$, &$1, &$2, &$5, &$7)); }
    ;

DoHead
    : %empty { SetEmptyValue(&$$); }
    | K_WHILE Expression { ActDoCondition(&$$, &$2, 1); }
    | K_UNTIL Expression { ActDoCondition(&$$, &$2, 0); }
    ;

DoTail
    : %empty { SetEmptyValue(&$$); }
    | K_UNTIL Expression { ActDoCondition(&$$, &$2, 0); }
    | K_WHILE Expression { ActDoCondition(&$$, &$2, 1); }
    ;

ScanStatement
    : K_SCAN OptExpression { ActNestingOn(&$1, kScanInScan); } NewLine OptStatements K_NEXT { ACT(ActScan(&$$, &$1, &$2, &$5)); }
    ;

OptExpression
    : %empty { SetEmptyValue(&$$); }
    | Expression
    ;

WithStatement
    : K_WITH Expression WithAliasClause { ACT(ActWithOpen(&$1, &$3)); }
      NewLine OptStatements WithEnd { ACT(ActWith(&$$, &$1, &$2, &$3, &$6, &$7)); }
    ;

WithAliasClause
    : %empty { SetEmptyValue(&$$); }
    | K_TO { MEMBER_NAME_ON(); } T_NAME { $$ = $3; }
    ;

WithEnd
    : K_END
    | K_END K_WITH
    ;

SelectStatement
    : K_SELECT K_CASE Expression NewLine CaseClauses CaseElse SelectEnd { ACT(ActSelect(&$$, &$1, &$3, &$5, &$6)); }
    ;

CaseClauses
    : %empty { SetEmptyValue(&$$); }
    | CaseClauses CaseClause { ActNextInList(&$$, &$1, &$2); }
    ;

CaseClause
    : K_CASE CaseItems NewLine OptStatements { ACT(ActCaseClause(&$$, &$1, &$2, &$4)); }
    ;

CaseElse
    : %empty { SetEmptyValue(&$$); }
    | K_CASE K_ELSE NewLine OptStatements { ACT(ActCaseElse(&$$, &$1, &$4)); }
    ;

CaseItems
    : CaseItem
    | CaseItems ',' CaseItem { ActNextInList(&$$, &$1, &$3); }
    ;

CaseItem
    : Expression { ACT(ActCaseItem(&$$, 0, 0, &$1, nullptr)); }
    | K_IS CaseOperator Expression { ACT(ActCaseItem(&$$, 1, $2.token, &$3, nullptr)); }
    | Expression K_TO Expression { ACT(ActCaseItem(&$$, 2, 0, &$1, &$3)); }
    ;

CaseOperator
    : T_GE
    | T_LE
    | T_NE
    | '>'
    | '<'
    | '='
    | K_IN
    | K_LIKE
    | K_MATCH
    | K_IS
    ;

SelectEnd
    : K_END
    | K_END K_SELECT
    ;

TryStatement
    : K_TRY { ActNestingOn(&$1, kScanInTry); } NewLine OptStatements ExceptionPart TryEnd { ACT(ActTry(&$$, &$1, &$4, &$5, &$6)); }
    ;

TryEnd
    : K_END
    | K_END K_TRY
    ;

ExceptionPart
    : %empty { SetEmptyValue(&$$); }
    | K_EXCEPTION { ActNestingOn(&$1, kScanInException); } NewLine ExceptionCases ExceptionElse { ACT(ActExceptionPart(&$$, &$1, &$4, &$5)); }
    ;

ExceptionCases
    : %empty { SetEmptyValue(&$$); }
    | ExceptionCases ExceptionCase { ActNextInList(&$$, &$1, &$2); }
    ;

ExceptionCase
    : K_CASE ConstantList NewLine OptStatements { ACT(ActExceptionCase(&$$, &$1, &$2, &$4)); }
    ;

ExceptionElse
    : %empty { SetEmptyValue(&$$); }
    | K_CASE K_ELSE NewLine OptStatements { ACT(ActExceptionCase(&$$, &$1, nullptr, &$4)); }
    ;

ConstantList
    : ConstantExpression { ACT(ActExceptionValue(&$$)); }
    | ConstantList ',' ConstantExpression { ACT(ActExceptionValue(&$3)); ActNextInList(&$$, &$1, &$3); }
    ;

ExitStatement
    : K_EXIT ExitWhat { ACT(ActExit(&$$, &$1, &$2)); }
    ;

ExitWhat
    : K_DO
    | K_FOR
    | K_FOREACH
    | K_SCAN
    | K_FUNCTION
    | K_SUB
    | K_METHOD
    | K_EVENT
    | K_TRY
    ;

ContinueStatement
    : K_CONTINUE LoopKind { ACT(ActContinue(&$$, &$1, &$2)); }
    ;

LoopKind
    : K_DO
    | K_FOR
    | K_FOREACH
    | K_SCAN
    ;

RaiseStatement
    : K_RAISE OptExpression { ACT(ActRaise(&$$, &$1, &$2)); }
    ;

ResizeStatement
    : K_RESIZE ResizeItems { ACT(ActResize(&$$, &$1, &$2)); }
    ;

ResizeItems
    : ResizeItem
    | ResizeItems ',' ResizeItem { ActNextInList(&$$, &$1, &$3); }
    ;

ResizeItem
    : ResizeTarget '(' ResizeBounds ')' { ACT(ActResizeItem(&$$, &$1, &$3)); }
    ;

ResizeTarget
    : '%' ProcedureName { ACT(ActResizeTarget(&$$, &$2, '%')); }
    | '$' ProcedureName { ACT(ActResizeTarget(&$$, &$2, '$')); }
    | T_NAME { ACT(ActResizeTarget(&$$, &$1, 0)); }
    ;

ResizeBounds
    : ResizeBound
    | ResizeBounds ',' ResizeBound { ActNextInList(&$$, &$1, &$3); }
    ;

ResizeBound
    : Expression { ACT(ActResizeBound(&$$, nullptr, &$1)); }
    | Expression K_TO Expression { ACT(ActResizeBound(&$$, &$1, &$3)); }
    ;

/* ---- Expressions ----------------------------------------------------------------------------- */

Expression
    : K_NIL { ACT(ActNilConstant(&$$)); }
    | T_NUMBER { ACT(ActNumberConstant(&$$, &$1)); }
    | '&' { SCANNER_ON(kScanPrefixedNumbers); } T_PREFIXED { SCANNER_OFF(kScanPrefixedNumbers); ACT(ActNumberConstant(&$$, &$3)); }
    | T_STRING { ACT(ActStringConstant(&$$, &$1)); }
    | T_DATE { ACT(ActDateLikeConstant(&$$, &$1)); }
    | T_TIME { ACT(ActDateLikeConstant(&$$, &$1)); }
    | T_DATETIME { ACT(ActDateLikeConstant(&$$, &$1)); }
    | T_INTERVAL { ACT(ActDateLikeConstant(&$$, &$1)); }
    | PointLiteral
    | BooleanLiteral
    | FexpCall
    | BuiltinCall
    | Reference
    | '(' Expression ')' Postfixes { ACT(ResolvePostfixChain(&$$, &$2, &$4)); }
    | Expression K_DIV Expression { ACT(ActBinaryOperator(&$$, &$1, K_DIV, &$3)); }
    | Expression '+' Expression { ACT(ActBinaryOperator(&$$, &$1, '+', &$3)); }
    | Expression '-' Expression { ACT(ActBinaryOperator(&$$, &$1, '-', &$3)); }
    | Expression '*' Expression { ACT(ActBinaryOperator(&$$, &$1, '*', &$3)); }
    | Expression '/' Expression { ACT(ActBinaryOperator(&$$, &$1, '/', &$3)); }
    | Expression K_AND Expression { ACT(ActBinaryOperator(&$$, &$1, K_AND, &$3)); }
    | Expression K_OR Expression { ACT(ActBinaryOperator(&$$, &$1, K_OR, &$3)); }
    | Expression K_ORB Expression { ACT(ActBinaryOperator(&$$, &$1, K_ORB, &$3)); }
    | Expression K_ANDB Expression { ACT(ActBinaryOperator(&$$, &$1, K_ANDB, &$3)); }
    | Expression K_XORB Expression { ACT(ActBinaryOperator(&$$, &$1, K_XORB, &$3)); }
    | Expression '>' Expression { ACT(ActBinaryOperator(&$$, &$1, '>', &$3)); }
    | Expression T_GE Expression { ACT(ActBinaryOperator(&$$, &$1, T_GE, &$3)); }
    | Expression '<' Expression { ACT(ActBinaryOperator(&$$, &$1, '<', &$3)); }
    | Expression T_LE Expression { ACT(ActBinaryOperator(&$$, &$1, T_LE, &$3)); }
    | Expression '=' Expression { ACT(ActBinaryOperator(&$$, &$1, '=', &$3)); }
    | Expression K_IS Expression { ACT(ActBinaryOperator(&$$, &$1, K_IS, &$3)); }
    | Expression T_NE Expression { ACT(ActBinaryOperator(&$$, &$1, T_NE, &$3)); }
    | Expression K_MOD Expression { ACT(ActBinaryOperator(&$$, &$1, K_MOD, &$3)); }
    | Expression '^' Expression { ACT(ActBinaryOperator(&$$, &$1, '^', &$3)); }
    | Expression '&' Expression { ACT(ActBinaryOperator(&$$, &$1, '&', &$3)); }
    | Expression K_IN Expression { ACT(ActBinaryOperator(&$$, &$1, K_IN, &$3)); }
    | Expression K_LIKE Expression { ACT(ActBinaryOperator(&$$, &$1, K_LIKE, &$3)); }
    | Expression K_MATCH Expression { ACT(ActBinaryOperator(&$$, &$1, K_MATCH, &$3)); }
    | Expression ':' Expression { ACT(ActBinaryOperator(&$$, &$1, ':', &$3)); }
    | Expression T_DCOLON Expression { ACT(ActBinaryOperator(&$$, &$1, T_DCOLON, &$3)); }
    | '-' Expression %prec T_UNARY { ACT(ActUnaryOperator(&$$, '-', &$2)); }
    | '+' Expression %prec T_UNARY { ACT(ActUnaryOperator(&$$, '+', &$2)); }
    | K_NOT Expression { ACT(ActUnaryOperator(&$$, K_NOT, &$2)); }
    | K_NOTB Expression { ACT(ActUnaryOperator(&$$, K_NOTB, &$2)); }
    | ListLiteral Postfixes { ACT(ResolvePostfixChain(&$$, &$1, &$2)); }
    | Expression K_AS TypeDesignation { ACT(ActConversion(&$$, &$1, &$3)); }
    | Expression '%' { ACT(ActPercent(&$$, &$1)); }
    | PartialComparison
    ;

ConstantExpression
    : Expression { ACT(ActConstantExpression(&$$)); }
    ;

BooleanLiteral
    : K_ON { ACT(ActBooleanConstant(&$$, true)); }
    | K_TRUE { ACT(ActBooleanConstant(&$$, true)); }
    | K_OFF { ACT(ActBooleanConstant(&$$, false)); }
    | K_FALSE { ACT(ActBooleanConstant(&$$, false)); }
    ;

PartialComparison
    : CompareOperator Expression %prec '=' { ACT(ActPartialComparison(&$$, $1.token, &$2)); }
    | PatternOperator Expression %prec K_IN { ACT(ActPartialComparison(&$$, $1.token, &$2)); }
    ;

CompareOperator
    : '<'
    | '>'
    | '='
    | T_LE
    | T_GE
    | T_NE
    ;

PatternOperator
    : K_IN
    | K_LIKE
    | K_MATCH
    ;

FexpCall
    : K_FEXP '(' Expression { ACT(ActFexpSubject(&$1, &$3)); } ',' Expression ')' { ACT(ActFexpResult(&$$, &$1, &$6)); }
    ;

BuiltinName
    : K_IF { ACT(ActBuiltinName(&$$, L"If")); }
    | K_BINARY { ACT(ActBuiltinName(&$$, L"Binary")); }
    | K_COMPARE { ACT(ActBuiltinName(&$$, L"Compare")); }
    ;

BuiltinCall
    : BuiltinName Postfixes { ACT(ResolvePostfixChain(&$$, &$1, &$2)); }
    ;

Reference
    : Primary Postfixes { ACT(ResolvePostfixChain(&$$, &$1, &$2)); }
    ;

Primary
    : '%' ProcedureName { $2.offset = $1.offset; ACT(ActPrefixedVariable(&$$, &$2, false)); }
    | '$' ProcedureName { $2.offset = $1.offset; ACT(ActPrefixedVariable(&$$, &$2, true)); }
    | T_OWNNAME { ACT(ActOwnFunctionName(&$$, &$1)); }
    | T_OBJECTNAME { ACT(ActObjectName(&$$, &$1)); }
    | '@' AtPath { ACT(ActAtReference(&$$, &$2)); }
    | T_WITHALIAS { ACT(ActWithAlias(&$$, &$1)); }
    | K_SELF { ACT(ActSelfOrNothing(&$$, true)); }
    | K_NOTHING { ACT(ActSelfOrNothing(&$$, false)); }
    | T_NAME { ACT(ActPlainName(&$$, &$1)); }
    | K_DEFAULT { ACT(ActDefault(&$$)); }
    | T_BRACKETNAME { ACT(ActBracketItem(&$$, &$1)); }
    | '.' '.' ProcedureName { ACT(ActWithMember(&$$, &$1, &$3)); }
    | '.' '.' { MEMBER_NAME_OFF(); } '(' Expression ')' { ACT(ActWithComputedMember(&$$, &$1, &$5)); }
    | CellReferenceForm
    ;

AtPath
    : T_NAME AtMore { if ($2.literalKind() == kLiteralText) ACT(JoinAtPathNames(&$1, &$2)); $$ = $1; }
    ;

AtMore
    : %empty { SetEmptyValue(&$$); }
    | AtMore '!' { MEMBER_NAME_ON(); } T_NAME { if ($1.literalKind() == kLiteralText) { ACT(AppendAtPathName(&$1, &$4)); $$ = $1; } else { $$ = $4; } }
    ;

Postfixes
    : %empty { SetEmptyValue(&$$); }
    | Postfixes Postfix { ActAppendPostfix(&$1, &$2); $$ = $1; }
    ;

Postfix
    : T_BRACKETNAME { ACT(ActBracketItem(&$$, &$1)); }
    | Arguments
    | '.' ProcedureName { ACT(ActMemberPostfix(&$$, &$2)); }
    | '.' { MEMBER_NAME_OFF(); } '(' Expression ')' { ACT(ActComputedMemberPostfix(&$$, &$1, &$4)); }
    ;

Arguments
    : '(' CallArgumentList ')' { ACT(ActArgumentsPostfix(&$$, &$2)); }
    ;

CallArgumentList
    : Positionals
    | NamedList { ACT(ActNamedArguments(&$$, &$1)); }
    ;

Positionals
    : OptArgument { ACT(ActFirstPositional(&$$, &$1)); }
    | Positionals ',' OptArgument { ACT(ActNextPositional(&$$, &$1, &$3)); }
    ;

OptArgument
    : %empty { SetEmptyValue(&$$); }
    | Expression
    ;

NamedList
    : NamedElement { ACT(ActFirstNamed(&$$, &$1)); }
    | NamedList ',' NamedElement { ACT(ActNextNamed(&$$, &$1, &$3)); }
    ;

NamedElement
    : '.' { MEMBER_NAME_ON(); } ElementKey { MEMBER_NAME_OFF(); } '=' Expression { ACT(ActNamedElement(&$$, &$1, &$3, &$6)); }
    ;

ElementKey
    : ProcedureName { ACT(ActElementKeyName(&$$)); }
    | T_STRING { ACT(ActElementKeyName(&$$)); }
    | '(' { MEMBER_NAME_OFF(); } ConstantExpression ')' { $$ = $3; ACT(ActElementKeyConstant(&$$)); }
    ;

ListLiteral
    : '{' ListElements '}' { ACT(ActListLiteral(&$$, &$1, &$2)); }
    ;

ListElements
    : ListElement { ACT(ActFirstListElement(&$$, &$1)); }
    | ListElements ',' ListElement { ACT(ActNextListElement(&$$, &$1, &$3)); }
    ;

ListElement
    : %empty { SetEmptyValue(&$$); }
    | Expression { ACT(ActListElementValue(&$$, &$1)); }
    | NamedElement
    ;

PointLiteral
    : '#' '[' OptExpr ',' OptExpr ThirdPart ']' { ACT(ActPoint(&$$, &$1, $6.aux ? kPointThird : 0, &$3, &$5, &$6)); }
    | '#' '[' Expression K_POLAR Expression PolarThird ']' { ACT(ActPoint(&$$, &$1, kPointPolar | ($6.aux ? kPointThird : 0), &$3, &$5, &$6)); }
    | '@' '[' ']' { ACT(ActPoint(&$$, &$1, kPointAt | kPointThird, nullptr, nullptr, nullptr)); }
    | '@' '[' OptExpr ',' OptExpr ThirdPart ']' { ACT(ActPoint(&$$, &$1, kPointAt | ($6.aux ? kPointThird : 0), &$3, &$5, &$6)); }
    | '@' '[' Expression K_POLAR Expression PolarThird ']' { ACT(ActPoint(&$$, &$1, kPointAt | kPointPolar | ($6.aux ? kPointThird : 0), &$3, &$5, &$6)); }
    ;

ThirdPart
    : %empty { SetEmptyValue(&$$); $$.aux = 0; }
    | ',' OptExpr { $$ = $2; $$.aux = 1; }
    ;

PolarThird
    : %empty { SetEmptyValue(&$$); $$.aux = 0; }
    | ',' Expression { $$ = $2; $$.aux = 1; }
    ;

OptExpr
    : %empty { SetEmptyValue(&$$); }
    | Expression
    ;

CellReferenceForm
    : T_CELLREF { ACT(ActCellReference(&$$, &$1)); }
    | SheetPrefix '!' T_CELLREF { ACT(ActSheetCell(&$$, &$1, &$3)); }
    | SheetPrefix '!' SheetItem { ACT(ActSheetDefinedName(&$$, &$1, &$3)); }
    ;

SheetItem
    : T_BRACKETNAME
    | T_NAME
    ;

SheetPrefix
    : SheetRange
    | T_BRACKETNAME SheetRange { ACT(ActBookSheet(&$$, &$1, &$2)); }
    | T_BRACKETNAME { ACT(ActBookSheet(&$$, &$1, nullptr)); }
    ;

SheetRange
    : SheetName { ACT(ActSheetName(&$$, &$1, nullptr)); }
    | T_NAME ':' SheetName { ACT(ActSheetName(&$$, &$1, &$3)); }
    | T_STRING ':' SheetName { ACT(ActSheetName(&$$, &$1, &$3)); }
    ;

SheetName
    : T_NAME
    | T_STRING
    ;

%%

void (*g_tokenObserver)(int32_t code, const TokenValue& value) = nullptr;
void (*g_reductionObserver)(const char* nonterminal, int length, bool lookAheadRead) = nullptr;

int LalrParse() {
    // The look-ahead lives in the parser's frame: the scanner's target is its own token again
    // once the parser is done, however it ends.
    struct TargetReset {
        ~TargetReset() {
            if (g_parseContext) g_parseContext->tokenTarget = nullptr;
        }
    } reset;
    const int result = mcparse();
    if (result == 2) ReportParseError(kParseErrorTooComplex);
    return result;
}
