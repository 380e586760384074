#pragma once

// The data a report reads: datasets of records with named fields, walked
// by a cursor, and the three datasets of a comparison, which read the
// active project view of the main window and its project:
// "DifferenceObjects" (one record per row of the active script list, in
// the order shown), "ObjectProperties" (one record per compared property
// of the current difference) and "SummaryInfo" (one record per object
// kind).

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class TfmProjectView;
class TkvlCompareItem;
class TkvlCompareOptionsCollection;

// A dataset of a report: a cursor over RangeEndCount() records.
class IReportDataSource
{
public:
    virtual ~IReportDataSource() = default;

    virtual QString UserName() const = 0;
    virtual QStringList FieldNames() const = 0;
    // The number of records (the range end).
    virtual int RangeEndCount() const = 0;
    virtual void SetRangeEndCount(int count) = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    // The current record, from 0.
    virtual int RecNo() const = 0;
    bool Eof() const { return RecNo() >= RangeEndCount(); }
    // The value of a field of the current record. A name that is none of
    // the fields leaves `value` unchanged, and so does a value the record
    // does not have.
    virtual void GetValue(const QString &name, QVariant &value) = 0;
};

// The cursor part of a dataset; OnMoved runs after every move.
class TReportDataSource : public IReportDataSource
{
public:
    int RangeEndCount() const override { return m_count; }
    void SetRangeEndCount(int count) override { m_count = count < 0 ? 0 : count; }
    void First() override;
    void Next() override;
    void Prior() override;
    int RecNo() const override { return m_recNo; }
    // Back to the first record without running OnMoved.
    void Rewind() { m_recNo = 0; }

protected:
    virtual void OnMoved() {}

private:
    int m_count = 0;
    int m_recNo = 0;
};

class TReportDataSets;

class TDifferenceObjectsDataSet : public TReportDataSource
{
public:
    explicit TDifferenceObjectsDataSet(TReportDataSets *owner) : m_owner(owner) {}
    QString UserName() const override { return QStringLiteral("DifferenceObjects"); }
    QStringList FieldNames() const override;
    void GetValue(const QString &name, QVariant &value) override;
    // The compare item of the current row; null without one.
    TkvlCompareItem *CurrentItem() const;

protected:
    void OnMoved() override;

private:
    TReportDataSets *m_owner;
};

class TObjectPropertiesDataSet : public TReportDataSource
{
public:
    explicit TObjectPropertiesDataSet(TReportDataSets *owner) : m_owner(owner) {}
    QString UserName() const override { return QStringLiteral("ObjectProperties"); }
    QStringList FieldNames() const override;
    void GetValue(const QString &name, QVariant &value) override;

private:
    TReportDataSets *m_owner;
};

class TSummaryInfoDataSet : public TReportDataSource
{
public:
    explicit TSummaryInfoDataSet(TReportDataSets *owner) : m_owner(owner) {}
    QString UserName() const override { return QStringLiteral("SummaryInfo"); }
    QStringList FieldNames() const override;
    void GetValue(const QString &name, QVariant &value) override;

private:
    TReportDataSets *m_owner;
};

// The three datasets over the active project view.
class TReportDataSets
{
public:
    using TViewProvider = std::function<TfmProjectView *()>;

    // Without a provider the datasets read the main window's active project
    // view, else the view last handed to RenewRangeEnds.
    explicit TReportDataSets(TViewProvider provider = {});
    ~TReportDataSets();

    TDifferenceObjectsDataSet DifferenceObjects{this};
    TObjectPropertiesDataSet ObjectProperties{this};
    TSummaryInfoDataSet SummaryInfo{this};

    // The dataset of that user name; null for none.
    IReportDataSource *Find(const QString &userName);
    TfmProjectView *View() const;

    // "DifferenceObjects" takes the number of rows of the active script
    // list and "SummaryInfo" the number of compare collections of the
    // view's root; `view` is remembered for when there is no main window.
    void RenewRangeEnds(TfmProjectView *view = nullptr);
    // "ObjectProperties" rewound, its range end 1, then the number of
    // property options of the current row's kind when the row has an item.
    void ResetObjectProperties(TkvlCompareItem *item);
    // The property options of the item's object kind in the view's compare
    // options; null when there are none.
    TkvlCompareOptionsCollection *TypeOptionsOf(TkvlCompareItem *item) const;

private:
    TViewProvider m_provider;
    QPointer<TfmProjectView> m_lastView;
};

// The datasets of the main window, which every project view's reports use.
TReportDataSets &MainReportDataSets();
