/*
 * Compares, shows, copies and scripts the programmable objects of a SQL Server database, from
 * views, procedures and functions to user types, sequences, assemblies and DDL triggers. Each
 * CompareProperty calls its base first, then picks a case by property id and hands small callbacks
 * to Custom or ValueProperty, which show, compare or copy according to the mode. Definition texts
 * go through tokenizer helpers that even out layout or move a text to another schema. The script
 * methods prepare the object before the base writes its script, or, for user types, rework the
 * scripts added since a count taken before that call.
 */
#include "compare/MsDBKelvaneProgrammability.h"

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/MsDBKelvanePropertyModes.h"
#include "compare/MsDBKelvaneTables.h"
#include "metadata/uTokenizer.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLUseMoves.h"
#include "mssql/MSSQLViews.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{

using mspm::kTrue;

// The kinds of remembered text comparisons.
constexpr int kMemoViewText = 1;
constexpr int kMemoModuleBody = 2;
// The base for a range of numbers, one for each pair of function kinds. It lies well above the
// kinds 1 and 2, so a function comparison cannot share a number with a view or procedure
// comparison.
constexpr int kMemoFunctionBody = 1000; // plus 256 x each side's function kind
using mspm::Number;
using mspm::Text;
using mspm::YesNo;

using mspm::ValueProperty;

// The protocol with a comparison of its own.
template <class T>
void Custom(int mode, TMetaObject *object1, TMetaObject *object2, QString &text,
            const std::function<QString(T *)> &show, const std::function<bool(T *, T *)> &equal,
            const std::function<void(T *, T *)> &copy = {})
{
    // The result is cleared before anything else, so a missing object, an unequal pair and an
    // unknown mode all end with an empty text. In compare mode, empty therefore means "different".
    text.clear();
    auto *a = mspm::As<T>(object1);
    auto *b = mspm::As<T>(object2);
    if (!a)
        return;
    switch (mode) {
    case cpmDisplay:
        text = show(a);
        break;
    case cpmCompare:
        // A pair without a second object is not equal, and the equal callback may rely on both
        // pointers being set.
        if (b && equal(a, b))
            text = kTrue;
        break;
    case cpmCopy:
        // An empty copy callback makes the property read-only: copy mode then does nothing and
        // reports nothing.
        if (b && copy)
            copy(a, b);
        break;
    default:
        break;
    }
}

// For display: the time of day is dropped and the format follows the default locale. An invalid
// date gives an empty text.
QString ShortDate(const QDateTime &value)
{
    return value.isValid() ? QLocale().toString(value.date(), QLocale::ShortFormat) : QString();
}

QString ExecAsCaption(TMSExecContext value)
{
    switch (value) {
    case msecSelf:
        return QStringLiteral("Self");
    case msecOwner:
        return QStringLiteral("Owner");
    case msecUser:
        return QStringLiteral("User");
    // Any value other than the three named above is shown as Caller, so a new context value needs
    // a case of its own to be told apart.
    default:
        return QStringLiteral("Caller");
    }
}

QString PermissionCaption(TMSAssemblyPermission value)
{
    switch (value) {
    case msapExternalAccess:
        return QStringLiteral("External Access");
    case msapUnsafe:
        return QStringLiteral("Unsafe");
    default:
        return QStringLiteral("Safe");
    }
}

QString CacheCaption(TMSSequeceCache value)
{
    switch (value) {
    case msscSpecified:
        return QStringLiteral("Specified");
    case msscNone:
        return QStringLiteral("None");
    default:
        return QStringLiteral("Default");
    }
}

// Looks for a word that stands as a plain keyword. A name such as [as] or a literal 'as' must not
// start a body, so tokens also marked as identifier or string are turned down even when their text
// matches.
bool IsStartKeyword(const TToken &token, QLatin1String word)
{
    return token.Has(tknKeyword) && !token.Has(tknIdentifier) && !token.Has(tknString) &&
           token.Text.compare(word, Qt::CaseInsensitive) == 0;
}

// True for a text made up of letters, digits, _, $, # and @ alone. An empty text gives false,
// which keeps an empty token from counting as a name.
bool IsNamePiece(const QString &text)
{
    for (QChar ch : text) {
        if (!(ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('$') ||
              ch == QLatin1Char('#') || ch == QLatin1Char('@')))
            return false;
    }
    return !text.isEmpty();
}

// The quoted form of a replacement name that keeps the quoting style of the
// name it stands for.
QString QuotedLike(const QString &original, const QString &name)
{
    // A bracketed name stays bracketed even when the new name would not need it, so the moved text
    // differs from the old one in the name alone.
    if (original.startsWith(QLatin1Char('[')))
        return BracketQuoteName(name);
    if (original.startsWith(QLatin1Char('"'))) {
        // A double quote inside a quoted name is written twice: a"b becomes "a""b". Without this
        // the name would end early.
        QString escaped = name;
        escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    // The original was bare, so QuoteName decides about the form of the new name.
    return QuoteName(name);
}

// Gives a one-part object name after CREATE or ALTER <kind> its schema.
QString QualifyModuleHeader(const QString &definition, const QString &schema, const QStringList &keywords)
{
    // Without a schema there is nothing to put in front. This and each later early return hand
    // back the definition unchanged.
    if (schema.isEmpty())
        return definition;
    TMSSQLTokenizer tokenizer;
    // Comments are skipped so that one between CREATE and the name is not taken for a token of the
    // header. With keyword and identifier detection off, the words are compared by their text
    // alone.
    tokenizer.SkipComments = true;
    tokenizer.DetectKeywords = false;
    tokenizer.DetectIdentifiers = false;
    const TToken *token = &tokenizer.FirstToken(definition);
    if (token->Text.compare(QLatin1String("CREATE"), Qt::CaseInsensitive) != 0 &&
        token->Text.compare(QLatin1String("ALTER"), Qt::CaseInsensitive) != 0)
        return definition;
    bool found = false;
    // Looks through at most eleven tokens after the first for the kind word, which leaves room for
    // forms such as CREATE OR ALTER PROC. The limit stops the search before it runs far into a
    // body and finds the word there.
    for (int examined = 0; examined < 11 && !found; ++examined) {
        token = &tokenizer.NextToken();
        if (token->Has(tknEnd))
            return definition;
        for (const QString &keyword : keywords)
            found = found || token->Text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
    if (!found)
        return definition;
    token = &tokenizer.NextToken();
    if (token->Has(tknEnd))
        return definition;
    // Position and length are copied out now because the token pointer moves on below, while the
    // schema still has to go in at the start of the name.
    const qsizetype start = token->Position;
    qsizetype end = start + token->Text.size();
    // Only a bare name can go on in the next token. For my$proc starting at 12, the piece "my"
    // ends at 14 and the next piece begins at 14, so both belong to one name; a gap would end it.
    const bool plain = IsNamePiece(token->Text);
    token = &tokenizer.NextToken();
    // A bare name that the tokenizer split at $ or # goes on without a gap.
    while (plain && !token->Has(tknEnd) && token->Position == end && IsNamePiece(token->Text)) {
        end += token->Text.size();
        token = &tokenizer.NextToken();
    }
    // A dot after the whole name means that it already has a qualifier, and a second one would
    // make the header wrong.
    if (token->Text == QLatin1String("."))
        return definition;
    QString result = definition;
    // For schema sales, CREATE VIEW v1 becomes CREATE VIEW sales.v1, with the schema in the form
    // QuoteName gives it. Inserting at the start keeps the spelling and quoting of the name
    // itself.
    result.insert(start, QuoteName(schema) + QLatin1Char('.'));
    return result;
}

TMSUDFArgument *UdfArgument(const TMSUDFArguments *list, int index)
{
    return list->GetItem(index);
}

} // namespace

// ---- definition texts ------------------------------------------------------------------

QString NormalizeViewText(const QString &text)
{
    TMSSQLTokenizer tokenizer;
    tokenizer.SkipComments = false;
    QString result;
    bool started = false;
    bool gap = false;
    for (const TToken *token = &tokenizer.FirstToken(text); !token->Has(tknEnd);
         token = &tokenizer.NextToken()) {
        if (!started) {
            if (IsStartKeyword(*token, QLatin1String("as"))) {
                started = true;
                // The keyword that starts the body, in any letter case.
                result = QStringLiteral("AS");
            }
            continue;
        }
        // A comment separates the tokens around it as a blank does.
        if (token->Has(tknComment) || !token->Blanks.isEmpty())
            gap = true;
        if (token->Has(tknComment))
            continue;
        // A blank is written where the text had one, and not where it had none. So "a + b" and
        // "a+b" stay different here, unlike in NormalizeFunctionBody, which puts a blank between
        // all pieces.
        if (gap)
            result += QLatin1Char(' ');
        // The gap is used up by this token; it has to be reset or the next token would get a blank
        // it did not have.
        gap = false;
        result += token->Text;
    }
    return result;
}

QString NormalizeFunctionBody(const TMSUDF *function)
{
    // Cuts a function down to the text from its body on and joins the tokens with single blanks,
    // so line breaks and spacing do not count. No function gives an empty text.
    if (!function)
        return QString();
    QLatin1String startWord;
    // The body of an inline function starts at RETURN. The header's RETURNS does not match,
    // because the whole token is compared, so the return clause stays out and is compared as
    // property 105 instead.
    if (function->FunctionKind == TMSUDF::ufkInline)
        startWord = QLatin1String("return");
    else if (function->FunctionKind == TMSUDF::ufkScalar || function->FunctionKind == TMSUDF::ufkTable)
        startWord = QLatin1String("begin");
    else
        return QString();
    // Comments come through as tokens and are kept in the pieces, so a changed comment inside the
    // body makes two functions differ.
    TMSSQLTokenizer tokenizer;
    tokenizer.SkipComments = false;
    QStringList pieces;
    bool started = false;
    const QString def = function->GetDef();
    for (const TToken *token = &tokenizer.FirstToken(def); !token->Has(tknEnd);
         token = &tokenizer.NextToken()) {
        if (!started) {
            if (!IsStartKeyword(*token, startWord))
                continue;
            started = true;
        }
        // Blank and empty tokens are left out, because the join below would otherwise put extra
        // blanks around them.
        if (token->Has(tknBlank) || token->Text.isEmpty())
            continue;
        pieces << token->Text;
    }
    return pieces.join(QLatin1Char(' '));
}

// Each side is cut by the start word of its own kind. Functions of a kind without a start word
// both give an empty body and so count as equal here; ReturnsEqual is the one that looks at the
// kinds.
bool FunctionBodiesEqual(const TMSUDF *first, const TMSUDF *second)
{
    return QString::localeAwareCompare(NormalizeFunctionBody(first), NormalizeFunctionBody(second)) == 0;
}

QString MoveModuleToSchema(const QString &definition, const QString &oldSchema, const QString &newSchema,
                           const QString &name, const QStringList &keywords)
{
    // Works in three steps: qualified references to the old schema are renamed, then the object's
    // own name in the header gets the new schema, and last a header name still without a schema
    // gets one. The first step is skipped when a schema is empty or both are the same; the other
    // two run in any case.
    QString result = definition;
    if (!oldSchema.isEmpty() && !newSchema.isEmpty() && oldSchema != newSchema) {
        struct Replacement {
            qsizetype position;
            qsizetype length;
            QString text;
        };
        // The places are collected first and changed afterwards, since the tokenizer is still
        // walking the unchanged definition and its positions refer to that text.
        std::vector<Replacement> replacements;
        TMSSQLTokenizer tokenizer;
        tokenizer.SkipComments = false;
        // The end of the previous bare name piece: the tokenizer splits a
        // bare name at $ and #, and a piece right after one is no name of
        // its own.
        qsizetype pieceEnd = -1;
        for (const TToken *token = &tokenizer.FirstToken(definition); !token->Has(tknEnd);
             token = &tokenizer.NextToken()) {
            const QString &original = token->Text;
            // A double-quoted text directly before a dot can only be a name.
            const bool doubleQuoted = original.startsWith(QLatin1Char('"'));
            // A schema name inside a comment or a single-quoted literal stays as it is: 'dbo.t' is
            // data, not a reference. Resetting pieceEnd keeps the token after it from being taken
            // as the rest of a name.
            if (token->Has(tknComment) || (token->Has(tknString) && !doubleQuoted)) {
                pieceEnd = -1;
                continue;
            }
            const bool quoted =
                original.startsWith(QLatin1Char('[')) || original.startsWith(QLatin1Char('"'));
            const bool bare = !quoted && IsNamePiece(original);
            // In x$dbo.t the piece "dbo" begins where the previous piece ended, so it is the tail
            // of the name x$dbo and not the schema dbo. Without this check it would be renamed.
            const bool joined = bare && token->Position == pieceEnd;
            pieceEnd = bare ? token->Position + original.size() : -1;
            if ((!quoted && !bare) || joined)
                continue;
            // The quotes are taken off before comparing, so [dbo], "dbo" and DBO all match the
            // schema dbo.
            if (UnquoteName(original).compare(oldSchema, Qt::CaseInsensitive) != 0)
                continue;
            // Only the schema part of a qualified name: the part before a dot.
            const TToken &next = tokenizer.PeekToken();
            if (next.Text != QLatin1String("."))
                continue;
            replacements.push_back({token->Position, original.size(), QuotedLike(original, newSchema)});
        }
        // Goes from the last place to the first so that the stored positions stay right. With dbo
        // at 10 and 40 and the new name sales, changing 10 first would push the second place to
        // 42.
        for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
            result.replace(it->position, it->length, it->text);
    }
    result = ReplaceObjectNameInModule(result, name, newSchema, keywords);
    return QualifyModuleHeader(result, newSchema, keywords);
}

// ---- parameters and returns -------------------------------------------------------------

bool ProcedureArgumentsEqual(const TMSSPArguments *list1, const TMSSPArguments *list2, bool outputs)
{
    // Two missing lists are equal, while a missing list differs from a present one, even from an
    // empty one.
    if (!list1 || !list2)
        return list1 == list2;
    // Picks the input or the output parameters, keeping their order. Each group is then compared
    // by its own positions, so moving an output parameter between two inputs changes neither
    // group.
    auto select = [outputs](const TMSSPArguments *list) {
        std::vector<const TMSSPArgument *> kept;
        for (int i = 0; i < list->Count(); ++i) {
            if (list->GetItem(i)->IsOutput == outputs)
                kept.push_back(list->GetItem(i));
        }
        return kept;
    };
    const auto a = select(list1);
    const auto b = select(list2);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Names are left out of the comparison: (@a int) and (@b int) are equal. A different
        // comment, default, size, scale or VARYING mark makes the lists differ.
        if (a[i]->GetTypeText() != b[i]->GetTypeText() || a[i]->DefaultValue != b[i]->DefaultValue ||
            a[i]->GetComment() != b[i]->GetComment() || a[i]->Size != b[i]->Size ||
            a[i]->IsVarying != b[i]->IsVarying || a[i]->Scale != b[i]->Scale)
            return false;
    }
    return true;
}

bool FunctionArgumentsEqual(const TMSUDFArguments *list1, const TMSUDFArguments *list2)
{
    // Follows the rule for missing lists used in ProcedureArgumentsEqual, but compares the whole
    // list at once.
    if (!list1 || !list2)
        return list1 == list2;
    if (list1->Count() != list2->Count())
        return false;
    for (int i = 0; i < list1->Count(); ++i) {
        const TMSUDFArgument *a = UdfArgument(list1, i);
        const TMSUDFArgument *b = UdfArgument(list2, i);
        // Compared by position without the names, so renaming a parameter is no difference, while
        // swapping an int and a char parameter is one.
        if (a->GetTypeText() != b->GetTypeText() || a->DefaultValue != b->DefaultValue ||
            a->GetComment() != b->GetComment())
            return false;
    }
    return true;
}

bool FieldTypesEqual(const TMSFields *fields1, const TMSFields *fields2)
{
    // A missing field list counts as one with no columns, so it equals an empty list. Below, both
    // pointers are used just when the counts are equal and above zero, which means that neither is
    // null.
    const int count1 = fields1 ? fields1->Count() : 0;
    const int count2 = fields2 ? fields2->Count() : 0;
    if (count1 != count2)
        return false;
    for (int i = 0; i < count1; ++i) {
        // Only the data types are compared, position by position. Renamed columns of the same
        // types count as equal.
        if (fields1->GetItem(i)->GetDataTypeText(false) != fields2->GetItem(i)->GetDataTypeText(false))
            return false;
    }
    return true;
}

bool IsGeneratedConstraintName(const QString &name)
{
    // "__" at the third and fourth characters and eight hexadecimal digits
    // at the end cannot overlap: shorter names are never generated ones.
    if (name.size() < 12)
        return false;
    // PK__Orders__3214EC07 passes: underscores stand at indexes 2 and 3, and the last eight
    // characters are hexadecimal. PK_Orders fails already on its length.
    if (name.at(2) != QLatin1Char('_') || name.at(3) != QLatin1Char('_'))
        return false;
    for (qsizetype i = name.size() - 8; i < name.size(); ++i) {
        const QChar ch = name.at(i);
        const bool hex = (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                         (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')) ||
                         (ch >= QLatin1Char('a') && ch <= QLatin1Char('f'));
        if (!hex)
            return false;
    }
    return true;
}

bool ReturnConstraintsEqual(const TMSUDFConstraints *list1, const TMSUDFConstraints *list2)
{
    const int count1 = list1 ? list1->Count() : 0;
    const int count2 = list2 ? list2->Count() : 0;
    if (count1 != count2)
        return false;
    for (int i = 0; i < count1; ++i) {
        const TMSUDFConstraint *a = list1->GetItem(i);
        const TMSUDFConstraint *b = list2->GetItem(i);
        // Two generated names count as the same even though their digits differ, such as
        // PK__T__0AB12CD3 and PK__T__77FF0011. A generated name against a chosen one is still a
        // difference, and in each case the definitions must match as well.
        const bool sameName =
            a->Name == b->Name || (IsGeneratedConstraintName(a->Name) && IsGeneratedConstraintName(b->Name));
        if (!sameName || a->GetDef() != b->GetDef())
            return false;
    }
    return true;
}

bool ReturnsEqual(const TMSUDF *first, const TMSUDF *second)
{
    // Two missing functions are equal, one missing is not. Past this point both can be used.
    if (!first || !second)
        return first == second;
    if (first->FunctionKind != second->FunctionKind)
        return false;
    // What counts as the return depends on the kind: four type values for a scalar function, the
    // column types for an inline one, and for a table function the variable name, column types and
    // constraints together.
    switch (first->FunctionKind) {
    case TMSUDF::ufkScalar:
        return first->GetReturnType() == second->GetReturnType() &&
               first->GetReturnUserType() == second->GetReturnUserType() &&
               first->GetReturnSize() == second->GetReturnSize() &&
               first->GetReturnPrecision() == second->GetReturnPrecision();
    case TMSUDF::ufkInline:
        return FieldTypesEqual(first->GetRetFields(), second->GetRetFields());
    case TMSUDF::ufkTable:
        return first->GetReturnVarName() == second->GetReturnVarName() &&
               FieldTypesEqual(first->GetRetFields(), second->GetRetFields()) &&
               ReturnConstraintsEqual(first->GetRetConstraints(), second->GetRetConstraints());
    // For the other kinds, having the same kind is enough.
    default:
        return true;
    }
}

// ---- module items ---------------------------------------------------------------------------

QString TMsModuleItem::CopiedDefinition(TMetaObject *object1, TMetaObject *object2,
                                        const QString &definition) const
{
    // Outside a schema-to-schema comparison both sides keep their own schema names, so the text is
    // copied as it stands.
    TkvlCompareOptions *options = GetRootOptions();
    if (!options || !options->Schema2Schema())
        return definition;
    // Only the copy between the pair's own objects moves the text; saving
    // and restoring a value through the spare object keeps it as it is.
    const bool pair = (object1 == GetObjects(0) && object2 == GetObjects(1)) ||
                      (object1 == GetObjects(1) && object2 == GetObjects(0));
    // A module whose text does not hold its own name has no header to change and is copied as it
    // is.
    auto *module = mspm::As<TMSItemWDef>(object2);
    if (!pair || !module || !module->NameInDef())
        return definition;
    // The old schema comes from the object copied from, while the new schema, the name and the
    // header words come from the object copied to. Swapping them would move the text the wrong
    // way.
    return MoveModuleToSchema(definition, object1->GetNameSpace(), object2->GetNameSpace(),
                              object2->GetName(), module->DefinitionKeywords());
}

void TMsModuleItem::ChangeSchemaReferences(TMetaObject *item, const QString &oldSchema,
                                           const QString &newSchema)
{
    // Rewrites the references to a renamed schema inside one module. Objects that are no modules,
    // or that do not carry their name in the text, are left alone.
    auto *module = dynamic_cast<TMSItemWDef *>(item);
    if (!module || !module->NameInDef())
        return;
    const QString def = module->GetDef();
    const QString moved =
        MoveModuleToSchema(def, oldSchema, newSchema, module->GetName(), module->DefinitionKeywords());
    // The definition is set only when the text really changed, so a module without references to
    // the old schema is not touched.
    if (moved != def)
        module->SetDef(moved);
}

// ---- views ------------------------------------------------------------------------------------

void TMsViewItem::CreateChildren()
{
    TMsModuleItem::CreateChildren();
    auto *source = dynamic_cast<TMSView *>(GetObjects(0));
    auto *target = dynamic_cast<TMSView *>(GetObjects(1));
    // Indexes and triggers are paired only when the view exists on both sides. For a view on one
    // side alone there is nothing to pair, and just the base's children are there.
    if (!source || !target)
        return;
    Collections->AddCollection(TCollectionItemClassOf<TMsIndexItem>::Get(), otViewIndexList,
                               source->GetIndices(), target->GetIndices());
    Collections->AddCollection(TCollectionItemClassOf<TMsTriggerItem>::Get(), otViewTriggerList,
                               source->GetTriggers(), target->GetTriggers());
}

void TMsViewItem::AddChangeScript(TMetaObject *object, int direction)
{
    auto *view = dynamic_cast<TMSView *>(object);
    if (!view || !Collections) {
        TMsModuleItem::AddChangeScript(object, direction);
        return;
    }
    // Collects the indexes that exist on the target alone and that this script is going to drop.
    // The view has to know them while its own change script is written, so the list is handed over
    // for that one call.
    QStringList dropped;
    for (int c = 0; c < Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *indexes = Collections->GetItems(c);
        TkvlCompareOptionsCollection *options = indexes->GetTypeOptions();
        // Indexes count as dropped only if their type is enabled and its drop flag is on.
        // Otherwise they stay on the target and must not be in the list.
        if (indexes->ObjectType != otViewIndexList || !options || !options->IsEnabled() ||
            !options->GetScriptFlag(sfDrop))
            continue;
        for (int i = 0; i < indexes->Count(); ++i) {
            TkvlCompareItem *item = indexes->GetItems(i);
            // Side 1 of a direction is the target and side 0 the source. An own index without a
            // source counterpart is one that goes, unless the user excluded the item.
            TMetaObject *own = item->GetDirectionObject(1, direction);
            if (!item->IsExcluded() && own && !item->GetDirectionObject(0, direction))
                dropped << own->GetName();
        }
    }
    view->IndexesLeftDropped = dropped;
    // Clears the list on leaving the method, also when the base call throws, so that a later
    // script of the same view does not work with old names.
    const auto clear = qScopeGuard([view] { view->IndexesLeftDropped.clear(); });
    TMsModuleItem::AddChangeScript(object, direction);
}

void TMsViewItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                  QString &text)
{
    // The base gets each id first. Custom clears the text at its start, so for 37 the result comes
    // from the case below and not from the base.
    TMsModuleItem::CompareProperty(mode, object1, object2, propertyId, text);
    using V = TMSView;
    switch (propertyId) {
    case 37:
        Custom<V>(
            mode, object1, object2, text, [](V *v) { return v->GetDef(); },
            [](V *a, V *b) {
                // The texts are taken once here and captured by reference in the callback. That
                // callback tokenizes both texts and therefore runs only for texts that differ.
                const QString first = a->GetDef();
                const QString second = b->GetDef();
                // The same text is the same after normalizing: no need to.
                if (first == second)
                    return true;
                return RememberedTextsEqual(kMemoViewText, first, second, [&] {
                    return NormalizeViewText(first) == NormalizeViewText(second);
                });
            },
            [this](V *a, V *b) { b->SetDef(CopiedDefinition(a, b, a->GetDef())); });
        break;
    case 752:
        ValueProperty<V>(
            mode, object1, object2, text, [](V *v) { return v->GetAnsiNullsOn(); }, YesNo,
            [](V *a, V *b) { b->SetAnsiNullsOn(a->GetAnsiNullsOn()); });
        break;
    case 753:
        ValueProperty<V>(
            mode, object1, object2, text, [](V *v) { return v->GetQuotedIdentifierOn(); }, YesNo,
            [](V *a, V *b) { b->SetQuotedIdentifierOn(a->GetQuotedIdentifierOn()); });
        break;
    default:
        break;
    }
}

// ---- procedures -----------------------------------------------------------------------------------

static QString ProcedureArgumentsText(const TMSSPArguments *list, bool outputs)
{
    QStringList parts;
    for (int i = 0; i < list->Count(); ++i) {
        const TMSSPArgument *argument = list->GetItem(i);
        // Lists one group as "@a int, @b char(5)", in the order of the parameters. An empty group
        // gives an empty text.
        if (argument->IsOutput == outputs)
            parts << argument->GetName() + QLatin1Char(' ') + argument->GetTypeText();
    }
    return parts.join(QStringLiteral(", "));
}

// The parameter list of one procedure onto another. The list setter leaves
// out a list that differs only in names and comments: the comments follow
// here, so that a changed parameter comment is scripted too.
static void CopyProcedureArguments(TMSProcedure *from, TMSProcedure *to)
{
    // The setter runs first, because the comments are copied into whatever list the target has
    // after it.
    to->SetArguments(from->GetArguments());
    TMSSPArguments *source = from->GetArguments();
    TMSSPArguments *target = to->GetArguments();
    // If the target's list still has another length, the positions do not match up and no comment
    // is copied.
    if (source->Count() != target->Count())
        return;
    for (int i = 0; i < source->Count(); ++i) {
        if (target->GetItem(i)->GetComment() != source->GetItem(i)->GetComment())
            target->GetItem(i)->SetComment(source->GetItem(i)->GetComment());
    }
}

void TMsProcedureItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                       quint16 propertyId, QString &text)
{
    TMsModuleItem::CompareProperty(mode, object1, object2, propertyId, text);
    using P = TMSProcedure;
    switch (propertyId) {
    case 37:
        Custom<P>(
            mode, object1, object2, text, [](P *p) { return p->GetDef(); },
            [](P *a, P *b) {
                const QString first = a->GetDef();
                const QString second = b->GetDef();
                // Equal texts are the common case and need no token comparison. Different ones go
                // to ModuleTextEquals under the kind number for procedures.
                if (first == second)
                    return true;
                return RememberedTextsEqual(kMemoModuleBody, first, second,
                                            [&] { return ModuleTextEquals(first, second, true); });
            },
            [this](P *a, P *b) { b->SetDef(CopiedDefinition(a, b, a->GetDef())); });
        break;
    case 104:
    // One case serves both ids: 105 looks at the output parameters and 104 at the others. Display
    // and compare are limited to that group, but copying either id carries over the whole
    // parameter list.
    case 105: {
        const bool outputs = propertyId == 105;
        Custom<P>(
            mode, object1, object2, text,
            [outputs](P *p) { return ProcedureArgumentsText(p->GetArguments(), outputs); },
            [outputs](P *a, P *b) {
                return ProcedureArgumentsEqual(a->GetArguments(), b->GetArguments(), outputs);
            },
            CopyProcedureArguments);
        break;
    }
    case 122:
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->GetEncrypted(); }, YesNo,
            [](P *a, P *b) { b->SetEncrypted(a->GetEncrypted()); });
        break;
    case 138:
        // No setter is given for 138, 182 and 183. This fits the options, where otProcedureList
        // has the same three ids as only reported.
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->AssemblyClass; }, Text);
        break;
    case 182:
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->AssemblyMethod; }, Text);
        break;
    case 183:
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->AssemblyName; }, Text);
        break;
    case 752:
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->GetAnsiNullsOn(); }, YesNo,
            [](P *a, P *b) { b->SetAnsiNullsOn(a->GetAnsiNullsOn()); });
        break;
    case 753:
        ValueProperty<P>(
            mode, object1, object2, text, [](P *p) { return p->GetQuotedIdentifierOn(); }, YesNo,
            [](P *a, P *b) { b->SetQuotedIdentifierOn(a->GetQuotedIdentifierOn()); });
        break;
    default:
        break;
    }
}

// Keeps the class when a collection is made anew; with the base's version the pairing by number
// below would be lost.
std::unique_ptr<TkvlCompareItemsCollection>
TMSProceduresCollection::NewInstance(const TCollectionItemClass &itemClass, TkvlCompareItem *owner) const
{
    return std::make_unique<TMSProceduresCollection>(itemClass, owner);
}

TMetaObject *TMSProceduresCollection::FindPartner(TMetaObject *object, TMetaCollection *otherCollection,
                                                  const QString &schema)
{
    // Finds the counterpart of a procedure by name, schema and number. SQL Server lets several
    // procedures share a name as p;1 and p;2, so the name alone could pair p;1 with p;2.
    auto *procedure = dynamic_cast<TMSProcedure *>(object);
    auto *procedures = dynamic_cast<TMSProcedures *>(otherCollection);
    if (!procedure || !procedures)
        return nullptr;
    return procedures->FindNumbered(
        procedure->GetName(), schema.isEmpty() ? procedure->GetNameSpace() : schema, procedure->Number());
}

TkvlCompareItem *TMSProceduresCollection::AddPair(TMetaObject *source, TMetaObject *target)
{
    auto *a = dynamic_cast<TMSProcedure *>(source);
    auto *b = dynamic_cast<TMSProcedure *>(target);
    // A pair with different numbers is not a pair: the source is then added without a target, so
    // its definition is not compared with that of another procedure of the group.
    if (a && b && a->Number() != b->Number())
        target = nullptr;
    return TMsCompareItemsCollection::AddPair(source, target);
}

// ---- functions ------------------------------------------------------------------------------------

static QString ReturnDefinitionText(TMSUDF *function)
{
    // The text shown for property 105. Its form follows the kind of function, and a kind without a
    // known return gives an empty text.
    switch (function->FunctionKind) {
    case TMSUDF::ufkScalar:
        return function->GetReturnTypeText();
    case TMSUDF::ufkTable: {
        QString columns, constraints;
        function->GetReturnTableText(columns, constraints);
        // Columns and constraints are joined by a comma only when there are constraints, so that a
        // plain table return does not end in a comma.
        return constraints.isEmpty() ? columns : columns + QStringLiteral(",\r\n") + constraints;
    }
    case TMSUDF::ufkInline: {
        // The columns the inline function returns.
        QStringList columns;
        if (TMSFields *fields = function->GetRetFields()) {
            for (int i = 0; i < fields->Count(); ++i)
                columns << QStringLiteral("  ") + fields->GetItem(i)->GetColumnDefinition(false);
        }
        return columns.join(QStringLiteral(",\r\n"));
    }
    default:
        return QString();
    }
}

static void CopyScalarReturn(TMSUDF *from, TMSUDF *to)
{
    // These are the four values that ReturnsEqual checks for a scalar function. They must be
    // copied together, or the pair stays different after the copy.
    to->SetReturnType(from->GetReturnType());
    to->SetReturnUserType(from->GetReturnUserType());
    to->SetReturnSize(from->GetReturnSize());
    to->SetReturnPrecision(from->GetReturnPrecision());
}

static void CopyReturnDefinition(TMSUDF *from, TMSUDF *to)
{
    const quint8 kind = from->FunctionKind;
    // With different kinds the parts cannot be compared one by one, so scalar type, variable name,
    // columns and constraints are all taken over.
    if (kind != to->FunctionKind) {
        CopyScalarReturn(from, to);
        to->SetReturnVarName(from->GetReturnVarName());
        // A source without a field list leaves the target's columns as they are, since there is
        // nothing to hand to the setter.
        if (from->GetRetFields())
            to->SetRetFields(from->GetRetFields());
        to->SetRetConstraints(from->GetRetConstraints());
        return;
    }
    switch (kind) {
    case TMSUDF::ufkScalar:
        CopyScalarReturn(from, to);
        break;
    case TMSUDF::ufkInline:
        // The setter is called only when the column types differ, so a target that already agrees
        // is not changed by the copy.
        if (!FieldTypesEqual(from->GetRetFields(), to->GetRetFields()) && from->GetRetFields())
            to->SetRetFields(from->GetRetFields());
        break;
    case TMSUDF::ufkTable:
        // The three parts of a table return are set together as soon as one of them differs. The
        // condition is the same as in ReturnsEqual for this kind, so a pair that compares equal is
        // left untouched.
        if (!(from->GetReturnVarName() == to->GetReturnVarName() &&
              FieldTypesEqual(from->GetRetFields(), to->GetRetFields()) &&
              ReturnConstraintsEqual(from->GetRetConstraints(), to->GetRetConstraints()))) {
            to->SetReturnVarName(from->GetReturnVarName());
            if (from->GetRetFields())
                to->SetRetFields(from->GetRetFields());
            to->SetRetConstraints(from->GetRetConstraints());
        }
        break;
    default:
        break;
    }
}

void TMsUDFItem::AddChangeScript(TMetaObject *object, int direction)
{
    auto *target = dynamic_cast<TMSUDF *>(object);
    auto *source = dynamic_cast<TMSUDF *>(GetDirectionObject(0, direction));
    // The detour below is for a target whose parameters or return changed while its definition did
    // not. With a changed definition, an empty source text or an unknown body on either side, the
    // base writes the script from the object as it is.
    if (!target || !source || !target->IsChanged(TMSUDF::fcText) || target->IsChanged(TMSUDF::fcDef) ||
        source->GetDef().isEmpty() || source->IsBodyUnknown() || target->IsBodyUnknown()) {
        TMsModuleItem::AddChangeScript(object, direction);
        return;
    }
    // The text that holds the copied parameters and return definition.
    const QString saved = target->GetDef();
    // The script is to be written from the source's text, moved to the target's schema where
    // needed. The call names TMSItemWDef so that the base setter runs and not the one of TMSUDF.
    target->TMSItemWDef::SetDef(CopiedDefinition(source, target, source->GetDef()));
    // Puts the saved text back after the script is written, also on an exception, so the source's
    // text is only lent to the target. The text is captured by value because the object's own copy
    // has been replaced.
    const auto restore = qScopeGuard([target, saved] { target->TMSItemWDef::SetDef(saved); });
    TMsModuleItem::AddChangeScript(object, direction);
}

void TMsUDFItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                 QString &text)
{
    TMsModuleItem::CompareProperty(mode, object1, object2, propertyId, text);
    using F = TMSUDF;
    switch (propertyId) {
    case 37:
        Custom<F>(
            mode, object1, object2, text, [](F *f) { return f->GetDef(); },
            [](F *a, F *b) {
                // The body's start word follows the kind of function.
                if (a->FunctionKind == b->FunctionKind && a->GetDef() == b->GetDef())
                    return true;
                // The number holds both kinds: 1000 plus 256 times the first plus the second.
                // Kinds 1 and 2 give 1258, and 2 and 1 give 1513. A kind fits in a byte, so no two
                // pairs share a number, and the same texts read as other kinds are not mixed up.
                return RememberedTextsEqual(kMemoFunctionBody + 256 * int(a->FunctionKind) + int(b->FunctionKind),
                                            a->GetDef(), b->GetDef(), [&] { return FunctionBodiesEqual(a, b); });
            },
            [this](F *a, F *b) { b->SetDef(CopiedDefinition(a, b, a->GetDef())); });
        break;
    case 104:
        Custom<F>(
            mode, object1, object2, text, [](F *f) { return f->GetArguments()->GetParamsText(); },
            [](F *a, F *b) { return FunctionArgumentsEqual(a->GetArguments(), b->GetArguments()); },
            [](F *a, F *b) { b->SetArguments(a->GetArguments()); });
        break;
    case 105:
        // Display, compare and copy of the return each switch on FunctionKind in a function of
        // their own. A new kind has to be added to all three.
        Custom<F>(
            mode, object1, object2, text, ReturnDefinitionText, [](F *a, F *b) { return ReturnsEqual(a, b); },
            CopyReturnDefinition);
        break;
    case 122:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->GetEncrypted(); }, YesNo,
            [](F *a, F *b) { b->SetEncrypted(a->GetEncrypted()); });
        break;
    case 138:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->AssemblyClass; }, Text);
        break;
    case 140:
        // Shown and compared without a setter, as are 138, 182, 183 and 188. These five are the
        // ids that the options mark as only reported for functions.
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->IsCLR(); }, YesNo);
        break;
    case 182:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->AssemblyMethod; }, Text);
        break;
    case 183:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->AssemblyName; }, Text);
        break;
    case 187:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->GetSchemaBound(); }, YesNo,
            [](F *a, F *b) { b->SetSchemaBound(a->GetSchemaBound()); });
        break;
    case 188:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->NullOnNullInput; }, YesNo);
        break;
    case 752:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->GetAnsiNullsOn(); }, YesNo,
            [](F *a, F *b) { b->SetAnsiNullsOn(a->GetAnsiNullsOn()); });
        break;
    case 753:
        ValueProperty<F>(
            mode, object1, object2, text, [](F *f) { return f->GetQuotedIdentifierOn(); }, YesNo,
            [](F *a, F *b) { b->SetQuotedIdentifierOn(a->GetQuotedIdentifierOn()); });
        break;
    default:
        break;
    }
}

// ---- user types --------------------------------------------------------------------------------------

void TMsUDTItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                 QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using U = TMSDomain;
    switch (propertyId) {
    case 2:
        // The value is the base type alone; size and precision are properties 10 and 11. The
        // caption still shows the full declaration, so its callback ignores the value it is given
        // and reads size and precision from object1.
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->BaseType(); },
            [object1](TMSFieldType) {
                auto *u = static_cast<U *>(object1);
                return DataTypeDeclaration(u->BaseType(), QString(), u->Size(), u->Precision(), false,
                                           u->GetMSDatabase());
            },
            [](U *a, U *b) { b->SetBaseType(a->BaseType()); });
        break;
    case 10:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->Size(); }, Number,
            [](U *a, U *b) { b->SetSize(a->Size()); });
        break;
    case 11:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->Precision(); }, Number,
            [](U *a, U *b) { b->SetPrecision(a->Precision()); });
        break;
    case 28:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->IsNotNull(); }, YesNo,
            [](U *a, U *b) { b->SetIsNotNull(a->IsNotNull()); });
        break;
    case 97:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->Collation(); }, Text);
        break;
    case 138:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->AssemblyClass(); }, Text,
            [](U *a, U *b) { b->SetAssemblyClass(a->AssemblyClass()); });
        break;
    case 158:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->RuleObject(); }, Text,
            [](U *a, U *b) { b->SetRuleObject(a->RuleObject()); });
        break;
    case 183:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->AssemblyName(); }, Text,
            [](U *a, U *b) { b->SetAssemblyName(a->AssemblyName()); });
        break;
    case 184:
        // This flag and the one under 185 are plain fields, so the copy assigns them directly
        // instead of calling a setter.
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->RuleFutureOnly; }, YesNo,
            [](U *a, U *b) { b->RuleFutureOnly = a->RuleFutureOnly; });
        break;
    case 185:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->DefFutureOnly; }, YesNo,
            [](U *a, U *b) { b->DefFutureOnly = a->DefFutureOnly; });
        break;
    case 186:
        ValueProperty<U>(
            mode, object1, object2, text, [](U *u) { return u->DefObject(); }, Text,
            [](U *a, U *b) { b->SetDefObject(a->DefObject()); });
        break;
    case 769:
        // Two alias or CLR types have no table definition to differ in; a
        // table type paired with another kind differs and takes its kind.
        Custom<U>(
            mode, object1, object2, text, [](U *u) { return u->TableDefinitionText(); },
            [](U *a, U *b) {
                // Both kinds are checked before the texts. Two types that are no table types end
                // here as equal, whatever else differs between them; the other ids cover that.
                const bool aTable = a->TypeKind() == mstkTable;
                const bool bTable = b->TypeKind() == mstkTable;
                if (!aTable && !bTable)
                    return true;
                return aTable == bTable && a->TableDefinitionText() == b->TableDefinitionText();
            },
            [](U *a, U *b) {
                // Runs when either side is a table type, so a target can also stop being one. For
                // two types of other kinds the copy does nothing.
                if (a->TypeKind() == mstkTable || b->TypeKind() == mstkTable)
                    b->SetTableDefinition(*a);
            });
        break;
    default:
        break;
    }
}

QString TypeInUseNote(const TMSDependencyInfoList &dependents)
{
    // An empty list gives an empty note, which the callers take as "not in use".
    if (dependents.IsEmpty())
        return QString();
    // A name from the catalog goes into a line comment: nothing in it may
    // start a new line.
    auto safe = [](const QString &name) { return QuoteNameForNote(name); };
    QString note = QStringLiteral(
        "-- !!! The type is in use, and the server refuses to drop it while these use it. Script "
        "correction required\r\n");
    // Type codes of the objects that can have parameters: procedures, scalar, inline and table
    // functions, their CLR forms and extended procedures.
    static const QStringList modules = {QStringLiteral("P"),  QStringLiteral("PC"), QStringLiteral("FN"),
                                        QStringLiteral("IF"), QStringLiteral("TF"), QStringLiteral("FS"),
                                        QStringLiteral("FT"), QStringLiteral("X")};
    for (const auto &entry : dependents) {
        // The schema and its dot are left out when there is none, so the name does not begin with
        // a dot.
        QString user = entry->SchemaName.isEmpty()
                           ? safe(entry->ObjectName)
                           : safe(entry->SchemaName) + QLatin1Char('.') + safe(entry->ObjectName);
        // The catalog pads a one-letter code with a blank, "P " for a procedure. Without trimming
        // it would not be found in the list.
        const QString type = entry->ObjectType.trimmed().toUpper();
        // A column name decides first, whatever the type of its owner: column Code of dbo.Orders
        // becomes "column dbo.Orders.Code", each part in the form QuoteNameForNote gives it. A
        // user of another type without a column is listed by its name alone.
        if (!entry->OtherColumn.isEmpty())
            user = QStringLiteral("column ") + user + QLatin1Char('.') + safe(entry->OtherColumn);
        else if (modules.contains(type))
            user = QStringLiteral("parameter of ") + user;
        else if (type == QLatin1String("SO"))
            user = QStringLiteral("sequence ") + user;
        note += QStringLiteral("--   ") + user + QStringLiteral("\r\n");
    }
    return note;
}

namespace
{

// The note of the type's users on the target, put before the script at
// `index` (nothing when the type is not in use, or when its users cannot be
// read: the DROP TYPE then reports the server's own error). A database that
// is not connected is not connected for the note. With `commentOut`, the
// scripts from `index` on are commented out under the note: a type in use
// is neither dropped nor created again.
//
// `dropped`, when given, tells the users the same script drops: they are
// left out of the note, and with none left the script stays as it is.
void NoteTypeInUse(TkvlItemScriptList &scripts, int index, TMSDomain *domain, bool commentOut = false,
                   const std::function<bool(const TMSDependencyInfo &)> &dropped = {})
{
    if (!domain || index < 0 || index >= scripts.Count())
        return;
    TMSDatabase *database = domain->GetMSDatabase();
    // No connection is opened here. Without an open one the users are unknown, and the scripts
    // stay as they are, not commented out.
    if (!database || !database->Connection() || !database->Connection()->IsOpen())
        return;
    TMSDependencyInfoList dependents, references;
    try {
        domain->GetDependencies(&dependents, &references);
    } catch (const Exception &) {
        return;
    }
    if (dropped) {
        // Runs backwards because deleting an entry moves the later ones down; going forwards would
        // skip the entry after each deleted one.
        for (int i = dependents.Count() - 1; i >= 0; --i)
            if (dropped(*dependents.GetItem(i)))
                dependents.Delete(i);
    }
    const QString note = TypeInUseNote(dependents);
    // Nobody is left who uses the type, so the scripts stay active even when commentOut is set.
    if (note.isEmpty())
        return;
    if (commentOut) {
        // All scripts from the index on are commented out, not just the first, since a drop and
        // its create can be separate entries.
        for (int i = index; i < scripts.Count(); ++i) {
            TkvlItemScript *item = scripts.GetItems(i);
            item->SetText(CommentOutLines(item->Text));
        }
    }
    // The note goes on after the commenting, so its own lines are not commented a second time. It
    // is put on the first script alone.
    TkvlItemScript *script = scripts.GetItems(index);
    script->SetText(note + script->Text);
}

// Moves the users of a changed alias type out of its way: before the
// script at `index` (the drop and create), the modules with parameters of
// the type are dropped and the columns using it altered to its base
// definition; after it, the columns are altered back and the modules
// created again with their permissions. True when that was done or nothing
// uses the type; false when a use cannot move, or the users cannot be read.
bool MoveTypeUses(TkvlItemScriptList &scripts, int index, TMSDomain *domain)
{
    if (!domain || index < 0 || index >= scripts.Count())
        return false;
    TMSDatabase *database = domain->GetMSDatabase();
    if (!database || !database->Connection() || !database->Connection()->IsOpen())
        return false;
    TMSDependencyInfoList dependents, references;
    try {
        domain->GetDependencies(&dependents, &references);
    } catch (const Exception &) {
        return false;
    }
    // An unused type counts as success with the script unchanged, so the caller adds no note.
    if (dependents.IsEmpty())
        return true;
    QString toBase, back, moduleDrops, moduleCreates;
    // Both moves must work before any text is changed. If just one use cannot move, the script is
    // left as it was and the caller can still comment it out.
    if (!AliasColumnMoves(domain, dependents, toBase, back) ||
        !ModuleUseMoves(database, dependents, moduleDrops, moduleCreates))
        return false;
    const QString label =
        QuoteNameForNote(domain->GetNameSpace()) + QLatin1Char('.') + QuoteNameForNote(domain->GetName());
    QString before = QStringLiteral("-- The type ") + label +
                     QStringLiteral(" is in use: its columns take its former base type and its modules are "
                                    "dropped while it is created again; after, the columns take the type "
                                    "again and the modules are created again with their permissions.\r\n");
    // Modules are dropped before the columns change, and below they are created after the columns
    // have the type back, so each step undoes the earlier ones in reverse. Empty parts are left
    // out with their blank lines.
    for (const QString &part : {moduleDrops, toBase}) {
        if (!part.isEmpty())
            before += part + QStringLiteral("\r\n\r\n");
    }
    // All steps go into this one script entry, so nothing can be placed between the moves and the
    // drop and create they surround.
    TkvlItemScript *script = scripts.GetItems(index);
    QString text = before + script->Text;
    for (const QString &part : {back, moduleCreates}) {
        if (!part.isEmpty())
            text += QStringLiteral("\r\n\r\n") + part;
    }
    script->SetText(text);
    return true;
}

} // namespace

void TMsUDTItem::AddChangeScript(TMetaObject *object, int direction)
{
    TkvlItemScriptList &scripts = GetScripts(direction);
    // The count before the base call marks where the scripts of this type begin; the list can
    // already hold those of other objects. If the base adds none, there is nothing to rework.
    const int first = scripts.Count();
    TMsCompareItem::AddChangeScript(object, direction);
    auto *domain = dynamic_cast<TMSDomain *>(object);
    // A changed definition is a drop and a create, which the server refuses
    // while columns, parameters or sequences use the type: the uses move out
    // of its way where they can, else both are left commented under the
    // note.
    if (domain && domain->IsChanged(TMSDomain::dcDefinition) && scripts.Count() > first &&
        !MoveTypeUses(scripts, first, domain))
        NoteTypeInUse(scripts, first, domain, true);
}

namespace
{

// True when the script of `direction` drops the user of a type that `use`
// names: an object of a compared kind that only the target has. A column
// of a table that stays, or an object of a kind not compared, stays.
bool ScriptDropsTypeUser(const TkvlCompareItem &from, int direction, const TMSDependencyInfo &use)
{
    // Searches the whole compare tree for the user, starting from the root. Where the answer is
    // unclear it is false: the user then stays in the note and the drop of the type stays
    // commented out.
    TkvlDatabaseItem *root = from.GetRoot();
    if (!root || !root->Collections)
        return false;
    // The catalog's type code is turned into the object type of the collections. A code without
    // one belongs to a kind that is not compared, so no script drops the object.
    const TkvlObjectType type = MapKind(ObjectTypeToKind(use.ObjectType.trimmed()));
    if (type == otUnknown)
        return false;
    TkvlCompareOptions *options = from.GetRootOptions();
    for (int c = 0; c < root->Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *collection = root->Collections->GetItems(c);
        // A disabled type writes no scripts, so its items cannot count as dropped.
        if (collection->ObjectType != type || !collection->IsTypeEnabled(options))
            continue;
        TkvlCompareOptionsCollection *typeOptions = collection->GetTypeOptions(options);
        // Without the drop flag nothing of this type is dropped, and looking at the single items
        // is needless.
        if (!typeOptions || !typeOptions->GetScriptFlag(sfDrop))
            return false;
        for (int i = 0; i < collection->Count(); ++i) {
            TkvlCompareItem *item = collection->GetItems(i);
            TMetaObject *target = item->GetDirectionObject(1, direction);
            // Skips items that are not dropped: those missing on the target, those that also exist
            // in the source, and those the user excluded.
            if (!target || item->GetDirectionObject(0, direction) || item->IsExcluded())
                continue;
            // Name and schema must both match, in any letter case. For a type used by a table
            // column the object is the table, so dropping the table also takes that use away.
            if (QString::compare(target->GetName(), use.ObjectName, Qt::CaseInsensitive) == 0 &&
                QString::compare(target->GetNameSpace(), use.SchemaName, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

void TMsUDTItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    TkvlItemScriptList &scripts = GetScripts(direction);
    const int first = scripts.Count();
    TMsCompareItem::AddDropScript(object, direction, recreate);
    // The base added no script, so the index would point past the end of the list or at nothing of
    // this type.
    if (scripts.Count() <= first)
        return;
    // In a recreation the type is needed again, so the drop stays active and only gets the note
    // naming its users.
    if (recreate) {
        NoteTypeInUse(scripts, first, dynamic_cast<TMSDomain *>(object));
        return;
    }
    // A type only the target has is dropped after the users the same script
    // drops (the dependency order puts them first); while any other user
    // stays, the server refuses the drop, which stays commented under the
    // note naming those users.
    NoteTypeInUse(scripts, first, dynamic_cast<TMSDomain *>(object), true,
                  [this, direction](const TMSDependencyInfo &use) {
                      return ScriptDropsTypeUser(*this, direction, use);
                  });
}

// ---- defaults, rules, synonyms, XML schema collections ----------------------------------------------

static void BoundBody(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId, QString &text)
{
    // Defaults and rules are both bound objects with a body, so they share this one case. The
    // caller passes each id, and all others leave the text as the base set it.
    if (propertyId != 37)
        return;
    using B = TMSBoundObject;
    ValueProperty<B>(
        mode, object1, object2, text, [](B *b) { return b->GetBody(); }, Text,
        [](B *a, B *b) { b->SetBody(a->GetBody()); });
}

void TMsDefaultItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                     QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    BoundBody(mode, object1, object2, propertyId, text);
}

void TMsRuleItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                  QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    BoundBody(mode, object1, object2, propertyId, text);
}

void TMsSynonymItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                     QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using S = TMSSynonym;
    // The name of the object a synonym stands for is its only property here besides those of the
    // base.
    if (propertyId == 305)
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetObjectName(); }, Text,
            [](S *a, S *b) { b->SetObjectName(a->GetObjectName()); });
}

void TMsXMLSchemaCollsItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                            quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using X = TMSXMLSchemaColl;
    switch (propertyId) {
    case 39:
        ValueProperty<X>(
            mode, object1, object2, text, [](X *x) { return x->GetBody(); }, Text,
            [](X *a, X *b) { b->SetBody(a->GetBody()); });
        break;
    case 147:
        // The dates under 147 and 179 are set by the server and have no setter here. The options
        // have both as only reported.
        ValueProperty<X>(
            mode, object1, object2, text, [](X *x) { return x->ModifyDate; }, ShortDate);
        break;
    case 179:
        ValueProperty<X>(
            mode, object1, object2, text, [](X *x) { return x->CreateDate; }, ShortDate);
        break;
    case 180:
        ValueProperty<X>(
            mode, object1, object2, text, [](X *x) { return x->GetXMLDocument(); }, Text,
            [](X *a, X *b) { b->SetXMLDocument(a->GetXMLDocument()); });
        break;
    default:
        break;
    }
}

// ---- aggregates ------------------------------------------------------------------------------------

namespace
{

// One value of the parameters of an aggregate, position by position: shown
// joined by ", ", equal when the counts and every value are, and copied
// value by value (a list of another length is copied whole).
void AggregateParameter(int mode, TMetaObject *object1, TMetaObject *object2, QString &text,
                        const std::function<QString(const TMSArgument *)> &value,
                        const std::function<void(const TMSArgument *, TMSArgument *)> &copy)
{
    // Follows the same rules as Custom: cleared text, empty for "different", nothing done without
    // a first object. The value callback serves both display and compare, so what is shown is also
    // what is compared.
    text.clear();
    auto *a = mspm::As<TMSAggregate>(object1);
    auto *b = mspm::As<TMSAggregate>(object2);
    if (!a)
        return;
    TMSAggArguments *from = a->Arguments();
    switch (mode) {
    case cpmDisplay: {
        QStringList values;
        for (int i = 0; i < from->Count(); ++i)
            values << value(from->GetItem(i));
        text = values.join(QStringLiteral(", "));
        break;
    }
    case cpmCompare: {
        // Lists of different lengths are different without looking at values. Two empty lists are
        // equal, since the loop finds nothing to object to.
        if (!b || b->Arguments()->Count() != from->Count())
            break;
        for (int i = 0; i < from->Count(); ++i) {
            if (value(from->GetItem(i)) != value(b->Arguments()->GetItem(i)))
                return;
        }
        text = kTrue;
        break;
    }
    case cpmCopy: {
        if (!b)
            break;
        TMSAggArguments *to = b->Arguments();
        // With another count the positions do not match, so Assign takes the whole list and with
        // it the values of other property ids too. With equal counts just the one value moves, and
        // the rest of each parameter stays.
        if (to->Count() != from->Count()) {
            to->Assign(*from);
        } else {
            for (int i = 0; i < from->Count(); ++i)
                copy(from->GetItem(i), to->GetItem(i));
        }
        // Records the definition change on the aggregate.
        to->SetModified(true);
        break;
    }
    default:
        break;
    }
}

QString ParameterTypeText(const TMSArgument *argument)
{
    // A user type goes by its stored name, a built-in one by the name of its data type.
    return argument->DataType == msftUserDefined ? argument->TypeName : FieldTypeName(argument->DataType);
}

} // namespace

void TMSAggregateItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                       quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using A = TMSAggregate;
    switch (propertyId) {
    case 38:
        // Only the data type is compared here. The name of a user type, the precision and the size
        // of the return have the ids 409, 136 and 137.
        Custom<A>(
            mode, object1, object2, text, [](A *a) { return a->GetReturnTypeText(); },
            [](A *a, A *b) { return a->GetReturnType() == b->GetReturnType(); },
            [](A *a, A *b) { b->SetReturnType(a->GetReturnType()); });
        break;
    case 123:
        AggregateParameter(
            mode, object1, object2, text,
            // The user type itself is compared under 408.
            [](const TMSArgument *p) { return QString::number(int(p->DataType)); },
            [](const TMSArgument *from, TMSArgument *to) {
                // The type name is copied together with the data type, since a user-defined type
                // without its name would be incomplete.
                to->DataType = from->DataType;
                to->TypeName = from->TypeName;
            });
        // AggregateParameter has filled the text with type numbers by now, which suit the
        // comparison but not the reader. Display mode therefore writes the text anew with names.
        if (mode == cpmDisplay) {
            // Shown as the type name alone.
            auto *a = mspm::As<A>(object1);
            QStringList values;
            for (int i = 0; a && i < a->Arguments()->Count(); ++i)
                values << ParameterTypeText(a->Arguments()->GetItem(i));
            text = values.join(QStringLiteral(", "));
        }
        break;
    case 133:
        AggregateParameter(
            mode, object1, object2, text, [](const TMSArgument *p) { return p->GetName(); },
            [](const TMSArgument *from, TMSArgument *to) { to->SetName(from->GetName()); });
        break;
    case 134:
        AggregateParameter(
            mode, object1, object2, text, [](const TMSArgument *p) { return QString::number(p->Scale); },
            [](const TMSArgument *from, TMSArgument *to) { to->Scale = from->Scale; });
        break;
    case 135:
        AggregateParameter(
            mode, object1, object2, text, [](const TMSArgument *p) { return QString::number(p->Size); },
            [](const TMSArgument *from, TMSArgument *to) { to->Size = from->Size; });
        break;
    case 408:
        // Built-in types give an empty value here, so they are equal under this id whatever they
        // are. Parameters int and Phone, the second a user type, give the values "" and "Phone".
        AggregateParameter(
            mode, object1, object2, text,
            [](const TMSArgument *p) { return p->DataType == msftUserDefined ? p->TypeName : QString(); },
            [](const TMSArgument *from, TMSArgument *to) {
                // Copies nothing for a built-in source parameter; that change belongs to 123. For
                // a user type both fields are set, so the target becomes user-defined even if it
                // was built-in before.
                if (from->DataType == msftUserDefined) {
                    to->DataType = msftUserDefined;
                    to->TypeName = from->TypeName;
                }
            });
        break;
    case 136:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetReturnPrecision(); }, Number,
            [](A *a, A *b) { b->SetReturnPrecision(a->GetReturnPrecision()); });
        break;
    case 137:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetReturnSize(); }, Number,
            [](A *a, A *b) { b->SetReturnSize(a->GetReturnSize()); });
        break;
    case 138:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetAssemblyClass(); }, Text,
            [](A *a, A *b) { b->SetAssemblyClass(a->GetAssemblyClass()); });
        break;
    case 183:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetAssemblyName(); }, Text,
            [](A *a, A *b) { b->SetAssemblyName(a->GetAssemblyName()); });
        break;
    case 409:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetReturnUserType(); }, Text,
            [](A *a, A *b) { b->SetReturnUserType(a->GetReturnUserType()); });
        break;
    default:
        break;
    }
}

// ---- sequences ---------------------------------------------------------------------------------------

void TMsSequenceItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                      quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using S = TMSSequence;
    switch (propertyId) {
    case 53:
        // Increment, limits and start value are handled as text and not as Number.
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetIncrement(); }, Text,
            [](S *a, S *b) { b->SetIncrement(a->GetIncrement()); });
        break;
    case 54:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetMinValue(); }, Text,
            [](S *a, S *b) { b->SetMinValue(a->GetMinValue()); });
        break;
    case 55:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetMaxValue(); }, Text,
            [](S *a, S *b) { b->SetMaxValue(a->GetMaxValue()); });
        break;
    case 56:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetCycle(); }, YesNo,
            [](S *a, S *b) { b->SetCycle(a->GetCycle()); });
        break;
    case 214:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetStartValue(); }, Text,
            [](S *a, S *b) { b->SetStartValue(a->GetStartValue()); });
        break;
    case 245:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetCache(); }, CacheCaption,
            [](S *a, S *b) { b->SetCache(a->GetCache()); });
        break;
    case 313:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetCacheSize(); },
            [](int size) { return size < 0 ? QString() : QString::number(size); },
            [](S *a, S *b) { b->SetCacheSize(a->GetCacheSize()); });
        break;
    case 316:
        ValueProperty<S>(
            mode, object1, object2, text, [](S *s) { return s->GetTypeText(); }, Text,
            [](S *a, S *b) {
                // The type is shown as one text but stored in four parts. All four have to be
                // copied, or the target would have the new type with an old schema or precision.
                b->SetBuiltInType(a->GetBuiltInType());
                b->SetBuiltInTypeName(a->GetBuiltInTypeName());
                b->SetBuiltInTypeSchema(a->GetBuiltInTypeSchema());
                b->SetBuiltInTypePrec(a->GetBuiltInTypePrec());
            });
        break;
    default:
        break;
    }
}

// ---- assemblies ---------------------------------------------------------------------------------------

void TMSAssemblyItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                      quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using A = TMSAssembly;
    switch (propertyId) {
    case 130:
        // There is no setter for the CLR name; 130 is marked as only reported in the options.
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->ClrName; }, Text);
        break;
    case 131:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetVisible(); }, YesNo,
            [](A *a, A *b) { b->SetVisible(a->GetVisible()); });
        break;
    case 132:
        // The display shows just the file names, while the comparison is left to IsEqual of the
        // file list. Two assemblies can therefore show the same text and still differ.
        Custom<A>(
            mode, object1, object2, text,
            [](A *a) { return a->Files()->GetFileNamesText(QStringLiteral(", ")); },
            [](A *a, A *b) { return b->Files()->IsEqual(*a->Files(), true); },
            [](A *a, A *b) { b->Files()->UpdateFrom(*a->Files(), true); });
        break;
    case 410:
        ValueProperty<A>(
            mode, object1, object2, text, [](A *a) { return a->GetPermission(); }, PermissionCaption,
            [](A *a, A *b) { b->SetPermission(a->GetPermission()); });
        break;
    default:
        break;
    }
}

// ---- DDL triggers ----------------------------------------------------------------------------------------

void TMSDDLTriggerItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                        quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    using D = TMSDDLTrigger;
    switch (propertyId) {
    case 40:
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetEventsText(QStringLiteral(", ")); }, Text,
            [](D *a, D *b) {
                // Stored without recording a change.
                const quint16 changes = b->GetChanges();
                const int modifications = b->ModifyList().Count();
                b->SetEvents(a->GetEvents());
                b->SetChanges(changes);
                // Removes just the entries that SetEvents added, from the end: with 2 before and 3
                // after, the entry at index 2 goes. Earlier changes of the trigger stay in the
                // list.
                while (b->ModifyList().Count() > modifications)
                    b->ModifyList().Delete(b->ModifyList().Count() - 1);
            });
        break;
    case 90:
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetDisabled(); },
            [](bool disabled) { return YesNo(!disabled); },
            [](D *a, D *b) { b->SetDisabled(a->GetDisabled()); });
        break;
    case 122:
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetWithEncryption(); }, YesNo,
            [](D *a, D *b) { b->SetWithEncryption(a->GetWithEncryption()); });
        break;
    case 139:
        // The text is compared by ModuleTextEquals, so the display can show differences that do
        // not count. Unlike for views and procedures, no remembered result is used.
        Custom<D>(
            mode, object1, object2, text, [](D *d) { return d->GetSQL(); },
            [](D *a, D *b) { return ModuleTextEquals(a->GetSQL(), b->GetSQL(), false); },
            [](D *a, D *b) { b->SetSQL(a->GetSQL()); });
        break;
    case 140:
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetIsCLR(); }, YesNo,
            [](D *a, D *b) { b->SetIsCLR(a->GetIsCLR()); });
        break;
    case 175:
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetExecAsUser(); }, Text,
            [](D *a, D *b) { b->SetExecAsUser(a->GetExecAsUser()); });
        break;
    case 176:
        // The context is separate from the user name under 175. Both must be copied for a trigger
        // that runs as a named user.
        ValueProperty<D>(
            mode, object1, object2, text, [](D *d) { return d->GetExecAs(); }, ExecAsCaption,
            [](D *a, D *b) { b->SetExecAs(a->GetExecAs()); });
        break;
    default:
        break;
    }
}
