#pragma once

// The language source of the application: languages are files, the active
// one is held in memory and every write goes to disk at once.

#include "gui/VwLocal.h"
#include "gui/VwLocalIniFiles.h"

#include <memory>

class TVwLanguageSource : public TVwFileLanguageSource
{
    Q_OBJECT
public:
    explicit TVwLanguageSource(QObject *owner = nullptr);
    ~TVwLanguageSource() override;

    bool SortSections = false;

    void OpenLanguage() override;
    void CloseLanguage() override;
    bool IsReadOnly() const override;
    void ReadString(const QString &ident, const QString &defaultValue, QString &value) override;
    void WriteString(const QString &ident, const QString &value) override;
    void ReadSection(QStringList *list) override;
    void WriteSection(QStringList *list) override;
    void EraseSection() override;
    void Clear() override;
    void Assign(const TVwCustomLanguageSource &other) override;

    // The open file of the active language; nullptr while the built-in
    // language is active.
    TVwLanguageFile *LanguageFile() const { return m_file.get(); }

protected:
    void PrepareLanguage(int index) override;
    void DiscardPreparedLanguage() override;

private:
    void SortList(QStringList &list) const;

    std::unique_ptr<TVwLanguageFile> m_file;
    std::unique_ptr<TVwLanguageFile> m_prepared;
    int m_preparedIndex = -1;
};
