// The actions of the module grammar: the start symbol, procedure definitions, parameter lists,
// type names, declarations (variables, constants, user types, procedure signatures, libraries),
// INCLUDE and OPTION. Each answers 0 (done), 1 (an error was recorded, recovery goes on) or 2.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// The start symbol. `ActMainProcedureBegin` makes the nameless procedure of a module (SUB) or of
// an expression or a statement (FUNCTION) and makes it current and main.
int ActMainProcedureBegin(TokenValue* result, bool function);
int ActProgramExpression(TokenValue* result, TokenValue* procedure, TokenValue* expression);
int ActProgramBody(TokenValue* result, TokenValue* procedure, TokenValue* statements);
// Module structure: main statements (the main procedure's offset becomes the first one's), the
// END of the main program, and a procedure definition linked into the root's list.
int ActMainStatements(TokenValue* statements);
int ActMainEnd(TokenValue* end);
int ActModuleProcedure(TokenValue* definition);

// Procedures.
int ActVisibility(TokenValue* result, int32_t keyword);  // 0: nothing written
int ActCheckProcedureScope(TokenValue* visibility, TokenValue* kind);  // action A
int DefineProcedure(TokenValue* result, TokenValue* visibility, TokenValue* kind, TokenValue* name,
                    TokenValue* parameters);  // action B
int ActProcedureEnd(TokenValue* result, TokenValue* definition, TokenValue* statements, TokenValue* end,
                    int32_t endKind);  // action C; endKind 0 for a bare END
int ActTextProcedure(TokenValue* result, TokenValue* visibility, TokenValue* textWord, TokenValue* name,
                     TokenValue* rawLines, TokenValue* end);  // action D
int ActRawLines(TokenValue* result, TokenValue* lines, TokenValue* line);  // lines null for the first

// Parameter lists and types.
int ActParameterPart(TokenValue* result, TokenValue* list, TokenValue* asClause);  // asClause null: no ()
int ActParameterList(TokenValue* result, TokenValue* parameters, uint32_t varArgs);
int ActNextParameter(TokenValue* result, TokenValue* list, TokenValue* parameter);
int ActParameter(TokenValue* result, TokenValue* byRef, TokenValue* name, bool prefixed, bool arrayMark,
                 TokenValue* asClause);
int ActAsClause(TokenValue* result, TokenValue* type);  // type null: no AS clause
int ResolveTypeName(TokenValue* result, TokenValue* name, TokenValue* arguments);
int ActBinaryType(TokenValue* result, TokenValue* word, TokenValue* arguments);
int ActFunctionType(TokenValue* result);
int ActTypeArguments(TokenValue* result, TokenValue* list);  // list null: none written
int ActTypeArgument(TokenValue* result, TokenValue* list, TokenValue* argument);  // list null: the first

// Declarations.
int ActDeclScope(TokenValue* result, uint32_t scope);
int ActDeclare(TokenValue* result, TokenValue* word, TokenValue* library, TokenValue* items);
int ActLibraryClause(TokenValue* result, TokenValue* name);
int ActVariableItem(TokenValue* result, TokenValue* name, int32_t form, TokenValue* dimensions, TokenValue* asClause);
int ActBound(TokenValue* result, TokenValue* lower, TokenValue* upper);  // lower null: the default
int ActProcedureSignature(TokenValue* result, TokenValue* kind, TokenValue* name, TokenValue* parameters,
                          TokenValue* alias);
int ActConstValue(TokenValue* value);
int ActConstItem(TokenValue* result, TokenValue* name, TokenValue* asClause, TokenValue* value);
int ActTypeDeclBegin(TokenValue* type);
int ActTypeDecl(TokenValue* result, TokenValue* word, TokenValue* name, TokenValue* fields);
int ActTypeField(TokenValue* result, TokenValue* byRef, TokenValue* name, TokenValue* dimensions,
                 TokenValue* asClause);
int ActNextTypeField(TokenValue* result, TokenValue* fields, TokenValue* field);
int ActIncludeItem(TokenValue* result, TokenValue* name);

// OPTION statements: the keyword (or a name's type keyword code) and its number, null when none.
int ActOption(TokenValue* result, TokenValue* word, int32_t what, TokenValue* number);
int ActCompareOption(TokenValue* result, TokenValue* word, int32_t mode, TokenValue* form);
int SetOptionByName(TokenValue* result, TokenValue* name, TokenValue* value);

// Loads the declaration block of the project named by INCLUDE; answers 0 or a row (34 until
// the declaration blocks of projects can be read).
extern uint32_t (*g_loadDeclarationsByName)(const CountedText* project);
