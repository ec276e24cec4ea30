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

// The state and value stacks start with 200 entries on the parser's own frame and grow
// there by copying, up to 500 entries.
#define YYINITDEPTH 200
#define YYMAXDEPTH 500
#define YYSTACK_USE_ALLOCA 1

namespace {

int mclex(TokenValue* value) {
    const int token = NextToken(1);
    *value = g_parseContext->token;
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
#define SCANNER_ON(bit) (g_parseContext->scanFlags |= (bit))
#define SCANNER_OFF(bit) (g_parseContext->scanFlags &= ~(bit))
}

%define api.prefix {mc}
%define api.pure full
%define api.value.type {TokenValue}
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
    : T_START_EXPR { /* the nameless FUNCTION of an expression */ } Expression
    | T_START_EXPR
    | T_START_MODULE { /* the module's nameless main SUB */ } ModuleBody
    | T_START_STATEMENT { /* the nameless FUNCTION of a statement */ } StatementLine NewLine
    | T_START_STATEMENT
    | T_START_DECL DeclarationLines
    | T_START_DECL
    ;

ModuleBody
    : %empty
    | ModuleItems ModuleRest
    | StatementList AfterMain
    | K_END NewLine ModuleTail
    ;

ModuleRest
    : %empty
    | StatementList AfterMain
    | K_END NewLine ModuleTail
    ;

AfterMain
    : %empty
    | K_END NewLine ModuleTail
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
    : ProcedureDefinition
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
    : Visibility ProcedureKind { /* scope check of METHOD and EVENT */ }
      ProcedureName ParameterPart NewLine { /* the procedure is defined */ }
      ProcedureDeclares OptStatements ProcedureEnd
    | Visibility K_TEXT { SCANNER_ON(kScanRawLines); }
      T_NAME NewLine RawLines { SCANNER_OFF(kScanRawLines); } TextEnd
    ;

Visibility
    : %empty
    | K_PUBLIC
    | K_PRIVATE
    ;

ProcedureKind
    : K_FUNCTION
    | K_SUB
    | K_METHOD
    | K_EVENT
    ;

ProcedureName
    : { MEMBER_NAME_ON(); } T_NAME
    ;

ProcedureEnd
    : K_END
    | K_END ProcedureKind
    ;

ProcedureDeclares
    : %empty
    | ProcedureDeclares Declare NewLine
    ;

RawLines
    : %empty
    | RawLineList
    ;

RawLineList
    : T_RAWLINE OptNewLine
    | RawLineList T_RAWLINE OptNewLine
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
    : ParameterList
    | '(' ParameterList ')' AsClause
    ;

ParameterList
    : %empty
    | Ellipsis
    | Parameters VarArgTail
    ;

Parameters
    : Parameter
    | Parameters ',' Parameter
    ;

Parameter
    : ByRef ParameterName ArrayMark AsClause
    ;

ArrayMark
    : %empty
    | '(' ')'
    ;

ParameterName
    : '%' ProcedureName
    | T_NAME
    ;

VarArgTail
    : %empty
    | ',' Ellipsis
    ;

Ellipsis
    : '.' '.' '.' { MEMBER_NAME_OFF(); }
    ;

AsClause
    : %empty
    | K_AS TypeDesignation
    ;

TypeDesignation
    : T_NAME TypeArguments
    | K_BINARY TypeArguments
    | K_FUNCTION
    ;

TypeArguments
    : %empty
    | '(' TypeArgumentList ')'
    ;

TypeArgumentList
    : TypeArgument
    | TypeArgumentList ',' TypeArgument
    ;

TypeArgument
    : %empty
    | ConstantExpression
    ;

ByRef
    : %empty
    | K_BYREF
    ;

Declare
    : K_DECLARE LibraryClause DeclareBody
    ;

LibraryClause
    : %empty
    | K_LIBRARY ConstantExpression
    ;

DeclareBody
    : K_BEGIN NewLine DeclareLines DeclareEnd
    | DeclareItem
    ;

DeclareEnd
    : K_END
    | K_END K_DECLARE
    ;

DeclareLines
    : %empty
    | DeclareLines DeclareItem NewLine
    ;

DeclareItem
    : DeclScope DeclareWhat
    ;

DeclScope
    : %empty
    | K_PRIVATE
    | K_PUBLIC
    | K_STATIC
    ;

DeclareWhat
    : VariableDecl
    | ProcedureSignature
    | ConstDecl
    | TypeDecl
    ;

VariableDecl
    : K_VARIABLE VariableItems
    ;

VariableItems
    : VariableItem
    | VariableItems ',' VariableItem
    ;

VariableItem
    : VarName Dimensions AsClause
    ;

VarName
    : '%' ProcedureName
    | '$' ProcedureName
    | T_NAME
    ;

Dimensions
    : %empty
    | '(' BoundList ')'
    ;

BoundList
    : Bound
    | BoundList ',' Bound
    ;

Bound
    : ConstantExpression
    | ConstantExpression K_TO ConstantExpression
    ;

ProcedureSignature
    : ProcedureKind T_NAME SignatureParameters AliasClause
    ;

SignatureParameters
    : '(' ParameterList ')' AsClause
    ;

AliasClause
    : %empty
    | K_ALIAS ConstantExpression
    ;

ConstDecl
    : K_CONST ConstItems
    ;

ConstItems
    : ConstItem
    | ConstItems ',' ConstItem
    ;

ConstItem
    : T_NAME AsClause '=' ConstValue
    ;

ConstValue
    : Expression
    ;

TypeDecl
    : K_TYPE T_NAME { /* the field layout word */ } NewLine TypeFields TypeEnd
    ;

TypeEnd
    : K_END
    | K_END K_TYPE
    ;

TypeFields
    : %empty
    | TypeFields TypeField NewLine
    ;

TypeField
    : ByRef T_NAME Dimensions AsClause
    ;

Include
    : K_INCLUDE IncludeScope IncludeItems
    ;

IncludeScope
    : %empty
    | K_PUBLIC
    | K_PRIVATE
    ;

IncludeItems
    : IncludeItem
    | IncludeItems ',' IncludeItem
    ;

IncludeItem
    : ConstantExpression
    ;

Option
    : K_OPTION OptionWhat
    ;

OptionWhat
    : K_EXPLICIT
    | K_SPREADSHEET T_NUMBER
    | K_COMPARE CompareMode CompareForm
    | K_BASE T_NUMBER
    | K_BINARY T_NUMBER
    | K_MATCH
    | T_NAME T_NUMBER
    ;

CompareMode
    : K_BINARY
    | K_TEXT
    ;

CompareForm
    : %empty
    | ',' T_NUMBER
    ;

/* ---- Statements ---------------------------------------------------------------------------- */

OptStatements
    : %empty
    | StatementList
    ;

StatementList
    : StatementLine NewLine
    | StatementList StatementLine NewLine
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
    | K_STOP
    | K_RESUME
    | RaiseStatement
    | ResizeStatement
    | TryStatement
    ;

Assignment
    : AssignPrefix Target AssignTail
    ;

AssignPrefix
    : %empty
    | K_LET
    | K_SET
    | K_CALL
    ;

AssignTail
    : %empty
    | MoreTargets '=' Expression
    ;

MoreTargets
    : %empty
    | ',' TargetList
    ;

TargetList
    : Target
    | TargetList ',' Target
    ;

Target
    : Reference
    | '(' Expression ')' Postfixes
    ;

IfStatement
    : K_IF Expression OptThen NewLine OptStatements ElseIfParts ElsePart IfEnd
    ;

OptThen
    : %empty
    | K_THEN
    ;

ElseIfParts
    : %empty
    | ElseIfParts ElseIfPart
    ;

ElseIfPart
    : ElseIfWord Expression OptThen NewLine OptStatements
    ;

ElseIfWord
    : K_ELSEIF
    | K_ELSE K_IF
    ;

ElsePart
    : %empty
    | K_ELSE NewLine OptStatements
    ;

IfEnd
    : K_END
    | K_END K_IF
    ;

ForStatement
    : K_FOR LoopVariable '=' Expression K_TO Expression StepClause { /* inside FOR */ }
      NewLine OptStatements K_NEXT
    ;

StepClause
    : %empty
    | K_STEP Expression
    ;

LoopVariable
    : '%' ProcedureName
    | '$' ProcedureName
    | T_NAME
    ;

ForEachStatement
    : K_FOREACH LoopVariable K_IN Expression { /* inside FOREACH */ } NewLine OptStatements K_NEXT
    ;

DoStatement
    : K_DO DoHead { /* inside DO */ } NewLine OptStatements K_LOOP DoTail
    ;

DoHead
    : %empty
    | K_WHILE Expression
    | K_UNTIL Expression
    ;

DoTail
    : %empty
    | K_UNTIL Expression
    | K_WHILE Expression
    ;

ScanStatement
    : K_SCAN OptExpression { /* inside SCAN */ } NewLine OptStatements K_NEXT
    ;

OptExpression
    : %empty
    | Expression
    ;

WithStatement
    : K_WITH Expression WithAliasClause { /* the WITH depth and its alias */ }
      NewLine OptStatements WithEnd
    ;

WithAliasClause
    : %empty
    | K_TO T_NAME
    ;

WithEnd
    : K_END
    | K_END K_WITH
    ;

SelectStatement
    : K_SELECT K_CASE Expression NewLine CaseClauses CaseElse SelectEnd
    ;

CaseClauses
    : %empty
    | CaseClauses CaseClause
    ;

CaseClause
    : K_CASE CaseItems NewLine OptStatements
    ;

CaseElse
    : %empty
    | K_CASE K_ELSE NewLine OptStatements
    ;

CaseItems
    : CaseItem
    | CaseItems ',' CaseItem
    ;

CaseItem
    : Expression
    | K_IS CaseOperator Expression
    | Expression K_TO Expression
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
    : K_TRY { /* inside TRY */ } NewLine OptStatements ExceptionPart TryEnd
    ;

TryEnd
    : K_END
    | K_END K_TRY
    ;

ExceptionPart
    : %empty
    | K_EXCEPTION { /* inside the EXCEPTION part */ } NewLine ExceptionCases ExceptionElse
    ;

ExceptionCases
    : %empty
    | ExceptionCases ExceptionCase
    ;

ExceptionCase
    : K_CASE ConstantList NewLine OptStatements
    ;

ExceptionElse
    : %empty
    | K_CASE K_ELSE NewLine OptStatements
    ;

ConstantList
    : ConstantExpression
    | ConstantList ',' ConstantExpression
    ;

ExitStatement
    : K_EXIT ExitWhat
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
    : K_CONTINUE LoopKind
    ;

LoopKind
    : K_DO
    | K_FOR
    | K_FOREACH
    | K_SCAN
    ;

RaiseStatement
    : K_RAISE OptExpression
    ;

ResizeStatement
    : K_RESIZE ResizeItems
    ;

ResizeItems
    : ResizeItem
    | ResizeItems ',' ResizeItem
    ;

ResizeItem
    : ResizeTarget '(' ResizeBounds ')'
    ;

ResizeTarget
    : '%' ProcedureName
    | '$' ProcedureName
    | T_NAME
    ;

ResizeBounds
    : ResizeBound
    | ResizeBounds ',' ResizeBound
    ;

ResizeBound
    : Expression
    | Expression K_TO Expression
    ;

/* ---- Expressions ----------------------------------------------------------------------------- */

Expression
    : K_NIL
    | T_NUMBER
    | '&' { SCANNER_ON(kScanPrefixedNumbers); } T_PREFIXED { SCANNER_OFF(kScanPrefixedNumbers); }
    | T_STRING
    | T_DATE
    | T_TIME
    | T_DATETIME
    | T_INTERVAL
    | PointLiteral
    | BooleanLiteral
    | FexpCall
    | BuiltinCall
    | Reference
    | '(' Expression ')' Postfixes
    | Expression K_DIV Expression
    | Expression '+' Expression
    | Expression '-' Expression
    | Expression '*' Expression
    | Expression '/' Expression
    | Expression K_AND Expression
    | Expression K_OR Expression
    | Expression K_ORB Expression
    | Expression K_ANDB Expression
    | Expression K_XORB Expression
    | Expression '>' Expression
    | Expression T_GE Expression
    | Expression '<' Expression
    | Expression T_LE Expression
    | Expression '=' Expression
    | Expression K_IS Expression
    | Expression T_NE Expression
    | Expression K_MOD Expression
    | Expression '^' Expression
    | Expression '&' Expression
    | Expression K_IN Expression
    | Expression K_LIKE Expression
    | Expression K_MATCH Expression
    | Expression ':' Expression
    | Expression T_DCOLON Expression
    | '-' Expression %prec T_UNARY
    | '+' Expression %prec T_UNARY
    | K_NOT Expression
    | K_NOTB Expression
    | ListLiteral Postfixes
    | Expression K_AS TypeDesignation
    | Expression '%'
    | PartialComparison
    ;

ConstantExpression
    : Expression
    ;

BooleanLiteral
    : K_ON
    | K_TRUE
    | K_OFF
    | K_FALSE
    ;

PartialComparison
    : CompareOperator Expression %prec '='
    | PatternOperator Expression %prec K_IN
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
    : K_FEXP '(' Expression { /* the subject of the partial comparisons */ } ',' Expression ')'
    ;

BuiltinName
    : K_IF
    | K_BINARY
    | K_COMPARE
    ;

BuiltinCall
    : BuiltinName Postfixes
    ;

Reference
    : Primary Postfixes
    ;

Primary
    : '%' ProcedureName
    | '$' ProcedureName
    | T_OWNNAME
    | T_OBJECTNAME
    | '@' AtPath
    | T_WITHALIAS
    | K_SELF
    | K_NOTHING
    | T_NAME
    | K_DEFAULT
    | T_BRACKETNAME
    | '.' '.' ProcedureName
    | '.' '.' { MEMBER_NAME_OFF(); } '(' Expression ')'
    | CellReferenceForm
    ;

AtPath
    : T_NAME AtMore
    ;

AtMore
    : %empty
    | AtMore '!' { MEMBER_NAME_ON(); } T_NAME
    ;

Postfixes
    : %empty
    | Postfixes Postfix
    ;

Postfix
    : T_BRACKETNAME
    | Arguments
    | '.' ProcedureName
    | '.' { MEMBER_NAME_OFF(); } '(' Expression ')'
    ;

Arguments
    : '(' CallArgumentList ')'
    ;

CallArgumentList
    : Positionals
    | NamedList
    ;

Positionals
    : OptArgument
    | Positionals ',' OptArgument
    ;

OptArgument
    : %empty
    | Expression
    ;

NamedList
    : NamedElement
    | NamedList ',' NamedElement
    ;

NamedElement
    : '.' { MEMBER_NAME_ON(); } ElementKey { MEMBER_NAME_OFF(); } '=' Expression
    ;

ElementKey
    : ProcedureName
    | T_STRING
    | '(' { MEMBER_NAME_OFF(); } ConstantExpression ')'
    ;

ListLiteral
    : '{' ListElements '}'
    ;

ListElements
    : ListElement
    | ListElements ',' ListElement
    ;

ListElement
    : %empty
    | Expression
    | NamedElement
    ;

PointLiteral
    : '#' '[' OptExpr ',' OptExpr ThirdPart ']'
    | '#' '[' Expression K_POLAR Expression PolarThird ']'
    | '@' '[' ']'
    | '@' '[' OptExpr ',' OptExpr ThirdPart ']'
    | '@' '[' Expression K_POLAR Expression PolarThird ']'
    ;

ThirdPart
    : %empty
    | ',' OptExpr
    ;

PolarThird
    : %empty
    | ',' Expression
    ;

OptExpr
    : %empty
    | Expression
    ;

CellReferenceForm
    : T_CELLREF
    | SheetPrefix '!' T_CELLREF
    | SheetPrefix '!' SheetItem
    ;

SheetItem
    : T_BRACKETNAME
    | T_NAME
    ;

SheetPrefix
    : SheetRange
    | T_BRACKETNAME SheetRange
    | T_BRACKETNAME
    ;

SheetRange
    : SheetName
    | T_NAME ':' SheetName
    | T_STRING ':' SheetName
    ;

SheetName
    : T_NAME
    | T_STRING
    ;

%%

void (*g_tokenObserver)(int32_t code, const TokenValue& value) = nullptr;

int LalrParse() {
    const int result = mcparse();
    if (result == 2) ReportParseError(kParseErrorTooComplex);
    return result;
}
