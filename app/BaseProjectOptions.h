#pragma once

// Everything a comparison project stores besides its connection
// preferences: the two databases (in the project's own repository) with
// their connection settings, the compare options, the excluded objects of
// each side, the project view's placement and dock layout, the comment and
// the options of a synchronization run from the command line; and the
// project file (".vqx", INI) that holds them.
//
// No project file holds a password: the connection sections keep an empty
// "Password" and a saved password goes to the secret store under the side's
// server and login (app/ConnectionSecrets.h). Older files, whose passwords
// stand in the file scrambled or plain, still open with their passwords,
// which the next save moves to the secret store.

#include "platform/Exception.h"
#include "platform/Reflection.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class TkvlCompareOptions;
class TMetaDatabase;
class TMetaRepository;

namespace kv
{
class TCustomIniFile;
}

// A project file that cannot be read as one, or cannot be written.
KV_DECLARE_EXCEPTION(EProjectFileError, Exception)

// What the project options read from and give to the project view.
class IProjectWindowPlacement
{
public:
    virtual ~IProjectWindowPlacement() = default;
    // Left, top, width and height of the window.
    virtual QRect WindowGeometry() const = 0;
    virtual void SetWindowGeometry(const QRect &geometry) = 0;
    // Neither minimized nor maximized.
    virtual bool IsNormalState() const = 0;
    virtual int TreePanelWidth() const = 0;
    virtual void SetTreePanelWidth(int width) = 0;
    virtual QString LayoutName() const = 0;
    virtual void SetLayoutName(const QString &name) = 0;
};

class TBaseProjectOptions : public TComponent
{
public:
    // The engine's class factory must be installed: it makes the repository
    // (with the two databases, source first) and the compare options.
    explicit TBaseProjectOptions(TComponent *owner = nullptr);
    ~TBaseProjectOptions() override;

    // From other project options: the databases' connection settings side
    // by side, the placement, compare options, splitter, layout, versions,
    // comment, direction, the run-after-creating and password switches,
    // then abort-on-error before roll-back. The excluded lists are not
    // copied. Other sources go to the inherited assignment.
    void Assign(const TPersistent *source) override;

    // One connection section of the project file.
    virtual void ReadConnection(kv::TCustomIniFile &ini, const QString &section, TMetaDatabase *database);
    // The password is never written here: SaveToFile stores it in the
    // secret store once the file is saved.
    virtual void WriteConnection(kv::TCustomIniFile &ini, const QString &section, bool savePasswords,
                                 TMetaDatabase *database);
    // Called before each comparison phase; nothing here.
    virtual void BeforeRun() {}

    TMetaDatabase *GetSourceDatabase() const;
    TMetaDatabase *GetTargetDatabase() const;
    // Side 0 the source, 1 the target.
    QStringList &GetExcludedObjects(int side);
    const QStringList &GetExcludedObjects(int side) const;
    void ClearExcludedObjects();

    bool GetAbortOnError() const { return m_abortOnError; }
    // False also switches the roll-back off.
    void SetAbortOnError(bool value);
    bool GetRollBackOnAbort() const { return m_rollBackOnAbort; }
    // Only while abort-on-error is on; otherwise it stays off.
    void SetRollBackOnAbort(bool value);

    // Reads the project file. A file without the product section, or with
    // an excluded-object section without its count, fails with the
    // message the user is shown.
    void LoadFromFile(const QString &fileName);
    // Writes the whole file in one atomic save, its folder made first. A
    // failure raises EProjectFileError naming the file, and the previous
    // file stays as it was. With `savePasswords` the passwords go to the
    // secret store; when it cannot be reached the file is saved all the
    // same and the answer is the store's message for the user, empty
    // otherwise.
    QString SaveToFile(const QString &fileName, bool savePasswords);

    // The placement of the project view (or the defaults without one or
    // when it is not in its normal state), and back.
    void TakeWindowPlacement(const IProjectWindowPlacement *view);
    void ApplyWindowPlacement(IProjectWindowPlacement *view) const;

    TkvlCompareOptions *GetCompareOptions() const { return m_compareOptions.get(); }
    TMetaRepository *GetRepository() const { return m_repository.get(); }
    QStringList &GetComment() { return m_comment; }
    const QStringList &GetComment() const { return m_comment; }
    const QString &GetSectionName() const { return m_sectionName; }

    int WindowLeft = 0;
    int WindowTop = 0;
    int WindowRight = 0;
    int WindowBottom = 0;
    QString Layout;
    int SplitterPosition = 420;
    // The version of the program that wrote the file read last.
    int MajorVersion = 0;
    int MinorVersion = 0;
    // From source to target.
    bool Direction = true;
    bool ExecuteScriptAfterCreating = false;
    // Passwords of older files stand scrambled in the file.
    bool EncryptPassword = true;

    // The localized "(none)" of a project view without a dock layout.
    static QString NoLayoutName();

protected:
    // The version of this program, written into every file.
    virtual int GetProgramMajorVersion() const;
    virtual int GetProgramMinorVersion() const;

private:
    // The password of a connection section as the file holds it, in the
    // form of the file's version.
    QString DecodePassword(const QString &stored) const;

    QStringList m_sourceExcluded;
    QStringList m_targetExcluded;
    std::unique_ptr<TkvlCompareOptions> m_compareOptions;
    QStringList m_comment;
    bool m_rollBackOnAbort = false;
    bool m_abortOnError = true;
    QString m_sectionName;
    std::unique_ptr<TMetaRepository> m_repository;
};

// Undoes the escaping of passwords in files of version 2.1 and older, left
// to right: "\\" gives "\", "\" and a character below code 96 gives the
// character 48 codes lower; everything else stands for itself.
QString UnescapeLegacyProjectPassword(const QString &text);
