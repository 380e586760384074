/*
 * Compares, displays and copies the properties of SQL Server Service Broker objects, and scripts
 * the re-creation of a contract that services still use. Each CompareProperty runs the shared
 * handling of TMsCompareItem first, then casts both objects to its own model class and switches on
 * the property id. Single values go to Value with a getter, a formatter and a setter; the message
 * type and contract lists are handled mode by mode. Re-creating a contract takes two calls that
 * share m_recreatedUsers: AddDropScript fills the direction's list and AddApplyScript uses and
 * empties it, so the drop must be scripted first.
 */
#include "compare/MsDBKelvaneBroker.h"

#include "compare/MsDBKelvanePropertyModes.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLServiceBroker.h"

#include <iterator>

using namespace mspm;

namespace
{

// A tag other than the initiator's or the target's falls to ANY, so an unexpected value is still
// shown and compared as ANY rather than as an empty sender.
QString SenderText(int tag)
{
    switch (tag) {
    case TMSContract::sbInitiator:
        return QStringLiteral("INITIATOR");
    case TMSContract::sbTarget:
        return QStringLiteral("TARGET");
    default:
        return QStringLiteral("ANY");
    }
}

// One line per message type with its sender: a changed sender is a
// difference of the contract too.
QStringList MessageTypeLines(const TMSContract *contract)
{
    // The sender is part of the line: an entry named Order gives "Order SENT BY TARGET", and the
    // same name sent by the initiator gives a different line. The lines keep the order of the
    // list; sorting is left to the comparison.
    QStringList lines;
    for (const TMSBrokerListEntry &entry : contract->MessageTypeList())
        lines << entry.Name + QStringLiteral(" SENT BY ") + SenderText(entry.Tag);
    return lines;
}

} // namespace

// Uses the validation value as an index, so the texts must stay in the order of the
// TMSValidationType values. 2 gives "Well Formed XML"; -1 or 4 lies outside the four entries and
// gives an empty string instead of reading past the array.
QString ValidationTypeText(int validation)
{
    static const char *const texts[] = {"None", "Empty", "Well Formed XML", "Valid XML"};
    return validation >= 0 && validation < int(std::size(texts)) ? QString::fromLatin1(texts[validation])
                                                                 : QString();
}

// The base class runs first, so a text set by the switch replaces whatever the base left for the
// same id. An object that is null or of another class becomes null in the casts.
void TMsQueueItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *q1 = dynamic_cast<TMSQueue *>(object1);
    auto *q2 = dynamic_cast<TMSQueue *>(object2);
    // The ids are the ones captioned in kMsProps, for example 236 for "Max Readers Count". A new
    // property needs a case here and a caption, either in that table or in the base class.
    switch (propertyId) {
    case 90:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetEnabled(); }, YesNo,
            [](TMSQueue *q, bool v) { q->SetEnabled(v); });
        break;
    case 108:
        // With file groups ignored, queues on different file groups are reported equal, and the
        // break keeps Value from replacing that answer. Display and copy skip this branch and
        // still work on the real file group.
        if (mode == cpmCompare && q1 && q2 && IgnoreFileGroup()) {
            text = Equal(true);
            break;
        }
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetFileGroup(); }, Same,
            [](TMSQueue *q, const QString &v) { q->SetFileGroup(v); });
        break;
    case 190:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetExecuteAs(); }, Same,
            [](TMSQueue *q, const QString &v) { q->SetExecuteAs(v); });
        break;
    case 236:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetMaxReaders(); }, Number,
            [](TMSQueue *q, int v) { q->SetMaxReaders(v); });
        break;
    case 241:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetProcedureName(); }, Same,
            [](TMSQueue *q, const QString &v) { q->SetProcedureName(v); });
        break;
    case 244:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetActivationEnabled(); }, YesNo,
            [](TMSQueue *q, bool v) { q->SetActivationEnabled(v); });
        break;
    case 706:
        Value(
            mode, q1, q2, text, [](TMSQueue *q) { return q->GetRetention(); }, YesNo,
            [](TMSQueue *q, bool v) { q->SetRetention(v); });
        break;
    default:
        break;
    }
}

// The services of the contract's database that use it, by name.
static QStringList ServicesOfContract(TMetaObject *object)
{
    QStringList names;
    auto *contract = dynamic_cast<TMSContract *>(object);
    // A null object, an object that is no contract, or a contract without a database or services
    // collection ends in an empty list, so its re-creation then scripts no service changes.
    TMSDatabase *database = contract ? contract->GetMSDatabase() : nullptr;
    if (!database || !database->Services)
        return names;
    for (int i = 0; i < database->Services->Count(); ++i) {
        TMSService *service = database->Services->GetItems(i);
        // The letter case counts: a service that lists Orders is not found for a contract named
        // orders.
        if (service->ContractNames().contains(contract->GetName(), Qt::CaseSensitive))
            names << service->GetName();
    }
    return names;
}

// The action goes into the text unquoted, so it must be a plain SQL keyword; the callers pass DROP
// and ADD. The closing GO puts each statement in a batch of its own.
static QString ServiceContractStatement(const QString &service, const char *action, const QString &contract)
{
    return QStringLiteral("ALTER SERVICE ") + QuoteName(service) + QStringLiteral(" (\r\n  ") +
           QLatin1String(action) + QStringLiteral(" CONTRACT ") + QuoteName(contract) +
           QStringLiteral(")\r\nGO");
}

// For a re-creation, records the services that use the contract and scripts their leaving it
// before the base class adds the drop of the contract itself. A drop without re-creation goes
// directly to the base class.
void TMsContractItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    // A contract that no statement can create again (one without message
    // types) is left as it is: its create is a note, so nothing drops it.
    if (recreate) {
        // This return comes before the services are looked up, so none of them is made to leave a
        // contract that stays.
        auto *source = dynamic_cast<TMSContract *>(GetDirectionObject(0, direction));
        if (source && !source->NotScriptableReason().isEmpty())
            return;
    }
    // The services are read on the direction's target, the database the
    // contract is dropped from.
    if (recreate && object) {
        const int stage = GetScriptStage();
        // The drop stage mirrors the item's stage around 1: stage 0 gives 2, stage 2 gives 0, and
        // any other value gives 1.
        const quint8 dropStage = stage == 0 ? 2 : stage == 2 ? 0 : 1;
        // The list is kept per direction so that scripting one direction does not disturb the
        // other, and the mask keeps the index inside the two-element array. The assignment
        // replaces a list left by an earlier call.
        m_recreatedUsers[direction & 1] = ServicesOfContract(object);
        for (const QString &service : m_recreatedUsers[direction & 1]) {
            // Note and statement form one script, so ordering the scripts cannot separate them.
            // The line break after the note ends the SQL comment; without it the ALTER SERVICE
            // would be commented out as well.
            const QString text = QStringLiteral("-- Note: the contract is re-created: service ") +
                                 QuoteNameForNote(service) +
                                 QStringLiteral(" leaves it meanwhile, which ends the service's open "
                                                "conversations on it\r\n") +
                                 ServiceContractStatement(service, "DROP", object->GetName());
            GetScripts(direction).AddScript(text, ScriptKind(skDrop, recreate), dropStage, GetDropOrder());
        }
    }
    TMsCompareItem::AddDropScript(object, direction, recreate);
}

// Lets the base class script the contract first, because a service can only take a contract that
// exists again. The services come from the AddDropScript call of the same direction; when that
// call recorded none, no ADD is written.
void TMsContractItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    TMsCompareItem::AddApplyScript(object, direction, recreate);
    if (!recreate || !object)
        return;
    // The ADD uses the item's own stage, not the mirrored one: at stage 0 the services leave the
    // contract in stage 2 and take it again in stage 0.
    for (const QString &service : m_recreatedUsers[direction & 1])
        GetScripts(direction).AddScript(ServiceContractStatement(service, "ADD", object->GetName()),
                                        ScriptKind(skCreate, recreate), quint8(GetScriptStage()),
                                        GetCreateOrder());
    // Emptied so that a further call without a new AddDropScript does not add the contract to the
    // same services twice.
    m_recreatedUsers[direction & 1].clear();
}

void TMsContractItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                      quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *c1 = dynamic_cast<TMSContract *>(object1);
    auto *c2 = dynamic_cast<TMSContract *>(object2);
    switch (propertyId) {
    case 756:
        Value(
            mode, c1, c2, text, [](TMSContract *c) { return c->Authorization; }, Same,
            [](TMSContract *c, const QString &v) { c->Authorization = v; });
        break;
    case 760:
        // Without a first contract there is nothing to show, compare or copy, and the text stays
        // as the base class left it. Comparing and copying need the second contract too.
        if (!c1)
            break;
        // Display keeps the stored order, as in "A SENT BY ANY, B SENT BY TARGET". The comparison
        // sorts both sides, so the same entries in another order are equal. Copy passes the
        // entries themselves, so each sender goes along with its name.
        if (mode == cpmDisplay)
            text = MessageTypeLines(c1).join(QStringLiteral(", "));
        else if (mode == cpmCompare && c2)
            text = Equal(SortedLines(MessageTypeLines(c1)) == SortedLines(MessageTypeLines(c2)));
        else if (mode == cpmCopy && c2)
            c2->SetMessageTypeList(c1->MessageTypeList());
        break;
    default:
        break;
    }
}

void TMsServiceItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                     QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *s1 = dynamic_cast<TMSService *>(object1);
    auto *s2 = dynamic_cast<TMSService *>(object2);
    switch (propertyId) {
    case 697:
        Value(
            mode, s1, s2, text, [](TMSService *s) { return s->GetQueueName(); }, Same,
            [](TMSService *s, const QString &v) { s->SetQueueName(v); });
        break;
    case 756:
        Value(
            mode, s1, s2, text, [](TMSService *s) { return s->GetAuthorization(); }, Same,
            [](TMSService *s, const QString &v) { s->SetAuthorization(v); });
        break;
    case 761:
        if (!s1)
            break;
        // Shown one contract per line. For the comparison, A, B on one side and B, A on the other
        // sort to the same lines and count as equal; a copy passes on the first service's list in
        // its own order.
        if (mode == cpmDisplay)
            text = s1->ContractNames().join(QStringLiteral("\r\n"));
        else if (mode == cpmCompare && s2)
            // The service keeps its contracts as a set.
            text = Equal(SortedLines(s1->ContractNames()) == SortedLines(s2->ContractNames()));
        else if (mode == cpmCopy && s2)
            s2->SetContarctList(s1->ContractNames());
        break;
    default:
        break;
    }
}

// The route properties handled here are all set as strings, the life time included, so none of
// them needs a number or yes/no formatter.
void TMsRouteItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                   QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *r1 = dynamic_cast<TMSRoute *>(object1);
    auto *r2 = dynamic_cast<TMSRoute *>(object2);
    switch (propertyId) {
    // Ids are shared between item classes: 374 is the remote service name of a route here and the
    // service name in TMsRemoteServiceBindingItem.
    case 374:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetRemoteServiceName(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetRemoteServiceName(v); });
        break;
    case 756:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetAuthorization(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetAuthorization(v); });
        break;
    case 762:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetAddress(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetAddress(v); });
        break;
    case 763:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetBrokerInstance(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetBrokerInstance(v); });
        break;
    case 764:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetLifeTime(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetLifeTime(v); });
        break;
    case 765:
        Value(
            mode, r1, r2, text, [](TMSRoute *r) { return r->GetMirrorAddress(); }, Same,
            [](TMSRoute *r, const QString &v) { r->SetMirrorAddress(v); });
        break;
    default:
        break;
    }
}

// Value receives the cast results as they are, so either binding may be null when its object is
// missing or of another class.
void TMsRemoteServiceBindingItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                                  quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *b1 = dynamic_cast<TMSRemoteServiceBinding *>(object1);
    auto *b2 = dynamic_cast<TMSRemoteServiceBinding *>(object2);
    switch (propertyId) {
    case 372:
        Value(
            mode, b1, b2, text, [](TMSRemoteServiceBinding *b) { return b->GetUserName(); }, Same,
            [](TMSRemoteServiceBinding *b, const QString &v) { b->SetUserName(v); });
        break;
    case 374:
        Value(
            mode, b1, b2, text, [](TMSRemoteServiceBinding *b) { return b->GetServiceName(); }, Same,
            [](TMSRemoteServiceBinding *b, const QString &v) { b->SetServiceName(v); });
        break;
    case 756:
        Value(
            mode, b1, b2, text, [](TMSRemoteServiceBinding *b) { return b->GetAuthorization(); }, Same,
            [](TMSRemoteServiceBinding *b, const QString &v) { b->SetAuthorization(v); });
        break;
    case 766:
        Value(
            mode, b1, b2, text, [](TMSRemoteServiceBinding *b) { return b->GetIsAnonymous(); }, YesNo,
            [](TMSRemoteServiceBinding *b, bool v) { b->SetIsAnonymous(v); });
        break;
    default:
        break;
    }
}

void TMsMessageTypeItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                         quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *m1 = dynamic_cast<TMSMessageType *>(object1);
    auto *m2 = dynamic_cast<TMSMessageType *>(object2);
    switch (propertyId) {
    case 756:
        Value(
            mode, m1, m2, text, [](TMSMessageType *m) { return m->GetAuthorization(); }, Same,
            [](TMSMessageType *m, const QString &v) { m->SetAuthorization(v); });
        break;
    case 767:
        // The setter takes the enum value, not its caption, so a value that ValidationTypeText
        // cannot name shows as an empty text but is still a valid argument for the setter.
        Value(
            mode, m1, m2, text, [](TMSMessageType *m) { return m->GetValidation(); },
            [](TMSValidationType v) { return ValidationTypeText(v); },
            [](TMSMessageType *m, TMSValidationType v) { m->SetValidation(v); });
        break;
    case 768:
        Value(
            mode, m1, m2, text, [](TMSMessageType *m) { return m->GetXMLCollName(); }, Same,
            [](TMSMessageType *m, const QString &v) { m->SetXMLCollName(v); });
        break;
    default:
        break;
    }
}
