/*
 * Follows tunnel settings as they pass between an options object, an INI section and a settings
 * frame. The first test runs with the default product constants, where saving and frame exchange
 * are cut down. The second passes constants that report both kinds of tunnel as supported, which
 * opens those paths. Saved values are checked through the INI file or a second options object, so
 * a value that stayed in memory can't satisfy the test. The constants are held by pointer and must
 * outlive the options built on them.
 */
#include "common/TunnelOptions.h"
#include "common/AppConsts.h"
#include "common/TempFiles.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

class TAllTunnels : public TBaseAppConsts
{
public:
    bool SupportsSSHTunneling() const override { return true; }
    bool SupportsHTTPTunneling() const override { return true; }
};

// One object implements both interfaces, so a single pointer passed to ReadFromFrame or
// WriteToFrame carries the SSH and the HTTP settings.
struct FakeFrame : ISSHTunnelSettings, IHTTPTunnelSettings {
    bool useSSH = false, useKey = false, useHTTP = false;
    QString host, user, password, keyFile, url;
    int port = 0;
    bool GetUseSSH() const override { return useSSH; }
    void SetUseSSH(bool v) override { useSSH = v; }
    QString GetSSHHostName() const override { return host; }
    void SetSSHHostName(const QString &v) override { host = v; }
    int GetSSHPort() const override { return port; }
    void SetSSHPort(int v) override { port = v; }
    QString GetSSHUserName() const override { return user; }
    void SetSSHUserName(const QString &v) override { user = v; }
    QString GetSSHPassword() const override { return password; }
    void SetSSHPassword(const QString &v) override { password = v; }
    QString GetSSHKeyFile() const override { return keyFile; }
    void SetSSHKeyFile(const QString &v) override { keyFile = v; }
    bool GetSSHUseKeyFile() const override { return useKey; }
    void SetSSHUseKeyFile(bool v) override { useKey = v; }
    bool GetUseHTTP() const override { return useHTTP; }
    void SetUseHTTP(bool v) override { useHTTP = v; }
    QString GetHTTPUrl() const override { return url; }
    void SetHTTPUrl(const QString &v) override { url = v; }
};

} // namespace

TEST(TunnelOptions, ThisProductSavesOnlyTheTunnelType)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.vqx");
    TTunnelOptions options;
    options.SetTunnelType(TTunnelOptions::ttSSH);
    options.SetSSHHostName("gateway");
    options.SetSSHPassword("secret");
    options.SaveToIni(path, "Source", true);
    kv::TMemIniFile ini(path);
    // ReadSection returns key names, so this shows that host and password have no key at all,
    // which an empty value would not show.
    EXPECT_EQ(ini.ReadSection("Source"), QStringList{"TunnelType"});
    EXPECT_EQ(ini.ReadString("Source", "TunnelType", ""), "ttSSH");
    EXPECT_FALSE(SupportsTunneling(AppConsts()));

    // Loading has no filter.
    QFile f(path);
    // WriteOnly truncates the file, so the saved Source section is gone and Target is its whole
    // content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Target]\r\nTunnelType=ttHTTP\r\nSSHHostName=jump\r\nSSHPort=2222\r\nSSHPassword=plain\r\n");
    f.close();
    TTunnelOptions loaded;
    loaded.LoadFromIni(path, "Target", false);
    EXPECT_EQ(loaded.GetTunnelType(), TTunnelOptions::ttHTTP);
    EXPECT_EQ(loaded.GetSSHHostName(), "jump");
    EXPECT_EQ(loaded.GetSSHPort(), 2222);
    EXPECT_EQ(loaded.GetSSHPassword(), "plain");

    // A password written in clear and read as scrambled comes back different.
    TTunnelOptions descrambled;
    descrambled.LoadFromIni(path, "Target", true);
    EXPECT_NE(descrambled.GetSSHPassword(), "plain");

    // The frames are neither read nor written in this product.
    FakeFrame frame;
    // The frame says "h" and the options say "jump". A copy in either direction would change one
    // of the two, so both checks below can detect it.
    frame.useSSH = true;
    frame.host = "h";
    loaded.ReadFromFrame(&frame);
    EXPECT_EQ(loaded.GetSSHHostName(), "jump");
    loaded.WriteToFrame(&frame);
    EXPECT_EQ(frame.host, "h");
}

TEST(TunnelOptions, ProductWithTunnelsScramblesThePassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.vqx");
    TAllTunnels consts;
    TTunnelOptions options(&consts);
    options.SetTunnelType(TTunnelOptions::ttSSH);
    options.SetSSHHostName("gateway");
    // The letter outside ASCII makes the round trip depend on the text encoding as well as on the
    // scrambling.
    options.SetSSHPassword("p\u00e4ss");
    options.SetHTTPUrl("https://example.invalid/tunnel.php");
    options.SaveToIni(path, "Source", true);
    kv::TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Source", "SSHPassword", ""), ScrambleString("p\u00e4ss", ProjectScrambleKey()));
    EXPECT_EQ(ini.ReadString("Source", "HTTPUrl", ""), "https://example.invalid/tunnel.php");

    TTunnelOptions back(&consts);
    back.LoadFromIni(path, "Source", true);
    EXPECT_EQ(back.GetSSHPassword(), "p\u00e4ss");
    EXPECT_EQ(back.GetSSHHostName(), "gateway");

    TTunnelOptions copy;
    // The copy was built without constants. Assign carries the constants pointer along with the
    // values, and that lets the frame calls below do their work.
    copy.Assign(&back);
    EXPECT_EQ(copy.GetSSHPassword(), "p\u00e4ss");
    EXPECT_EQ(copy.AppConsts(), &consts);

    FakeFrame frame;
    // WriteToFrame must overwrite this with empty text; leaving the field alone would show an old
    // key file.
    frame.keyFile = "stale";
    copy.WriteToFrame(&frame);
    EXPECT_TRUE(frame.useSSH);
    EXPECT_FALSE(frame.useHTTP);
    EXPECT_EQ(frame.keyFile, ""); // no key file in use
    EXPECT_EQ(frame.url, "https://example.invalid/tunnel.php");

    // ReadFromFrame derives the tunnel type from the two flags: SSH off and HTTP on gives ttHTTP.
    // The SSH host is still taken over although SSH is off.
    frame.useSSH = false;
    frame.useHTTP = true;
    frame.host = "other";
    copy.ReadFromFrame(&frame);
    EXPECT_EQ(copy.GetTunnelType(), TTunnelOptions::ttHTTP);
    EXPECT_EQ(copy.GetSSHHostName(), "other");
}
