// The toolkit side of the launcher: the bridge object the page calls and the
// download manager. Only this folder includes it.
#pragma once

#include "platform/os/OsWriteBelow.h"
#include "platform/web/WebLauncher.h"

#include <QFile>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QUrl>
#include <QWebPage>
#include <QWebView>

#include <memory>
#include <string>

class DownloadInfo : public QObject {
    Q_OBJECT
public:
    // name: a checked name (OS::CheckComponentName) in folder.
    DownloadInfo(const QString& url, std::shared_ptr<OS::Folder> folder, const std::string& name);
    ~DownloadInfo() override;

    QString GetLocalPath() const { return mLocalPath; }
    QString GetTempPath() const { return mTempPath; }
    void UpdateSpeed(qint64 bytes);

    QNetworkReply* mpReply = nullptr;
    QString mURL;
    QString mLocalPath;
    QString mTempPath;
    float mBytesSinceSample = 0;
    QTime mLastSample;
    QFile* mpFile = nullptr;
    // Where the download's files are made, moved and removed.
    std::shared_ptr<OS::Folder> mpFolder;
    std::string mName;
    float mKBps = 0;
    qint64 mInitialSize = 0;
    // The whole file's size as the answer gives it; -1 until known.
    qint64 mExpectedTotal = -1;
    bool mbChecked = false;
    bool mbRefused = false;
    // The file would pass the size bound: it goes.
    bool mbTooLarge = false;
    // Bytes a reply holds for the main thread at most: the toolkit reads no
    // more off the network until they are taken.
    static constexpr qint64 kReadBuffer = 64 * 1024;
};

class Z4DownloadManager : public QObject {
    Q_OBJECT
public:
    static Z4DownloadManager* GetInstance();
    static void DestroyInstance();

    // Downloads go into this folder (ending with a separator).
    void SetFolder(const QString& folder) { mFolder = folder; }
    void SetLimits(const WebLauncher::DownloadLimits& limits);
    void Download(const QString& url);
    void Stop(const QString& url);
    DownloadInfo* FindDownload(const QString& url);
    DownloadInfo* FindDownloadByReply(QNetworkReply* reply);

signals:
    void downloadSpeedChanged(QString url, float kbps);
    void downloadProgressChanged(QString url, float newPercent);

private slots:
    void OnFinished(QNetworkReply* reply);
    void OnReadyRead();
    void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    Z4DownloadManager();
    ~Z4DownloadManager() override;
    void StartDownload(DownloadInfo* info);
    bool CheckAnswer(DownloadInfo* info);
    void RefuseTooLarge(DownloadInfo* info);

    QNetworkAccessManager* mpNetworkManager;
    QList<DownloadInfo*> mDownloads;
    QString mFolder;
    WebLauncher::DownloadLimits mLimits;
};

// What the launcher's view may load. Its web engine has no security support
// and is fit for trusted content only: the launcher folder's own pages and
// files (known by what they are, every link resolved) and https addresses of
// the game's own servers, the origins of the endpoint preferences (none by
// default). Nothing else is loaded in the view.
class LauncherTrust {
public:
    LauncherTrust() = default;
    LauncherTrust(const QString& canonicalFolder, const WebLauncher::Endpoints& endpoints);

    // A local address inside the folder.
    bool IsOwnFile(const QUrl& url) const;
    // An https address of one of the game's servers.
    bool IsOwnServer(const QUrl& url) const;
    bool Allows(const QUrl& url) const { return IsOwnFile(url) || IsOwnServer(url); }
    const QString& GetCanonicalFolder() const { return mCanonicalFolder; }

private:
    QString mCanonicalFolder;
    // Each with scheme "https", a host and the port to compare.
    QList<QUrl> mOrigins;
};

// The view's page: a navigation to an address it may not load opens in the
// user's browser (a web address) or nowhere; a frame's stays unloaded.
class LauncherPage : public QWebPage {
    Q_OBJECT
public:
    LauncherPage(const LauncherTrust& trust, WebLauncher::Services& services, QObject* parent);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;

private:
    LauncherTrust mTrust;
    WebLauncher::Services& mServices;
};

// The answer to a request for a local file outside the launcher folder: an
// empty text, which shows nothing and gives nothing to read. (Not an error:
// the web view's failed-load path lays out text through a font cache that a
// previous application object of the process may have left stale.)
class RefusedReply : public QNetworkReply {
    Q_OBJECT
public:
    RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent);
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// The view's network access: every request of the view (pages, frames,
// resources, redirects, the page's own requests) only where the trust
// allows; any other is answered empty, with a console line.
class LauncherNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    LauncherNetworkAccess(const LauncherTrust& trust, QObject* parent);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override;

private:
    LauncherTrust mTrust;
};

class Launcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mAccessToken READ GetAccessToken)
    Q_PROPERTY(QString mExpiresIn READ GetExpiresIn)
public:
    Launcher(const QString& folder, int mode, WebLauncher::Services& services, const WebLauncher::Endpoints& endpoints);
    ~Launcher() override;

    bool HasView() const { return mpView != nullptr; }
    int GetLaunchResult() const { return mbLaunchResult; }
    QWebView* GetView() const { return mpView; }
    QString GetAccessToken() const { return mAccessToken; }
    QString GetExpiresIn() const { return mExpiresIn; }

    void LoadPage(const QString& name);
    void OpenUrl(const QString& url);
    void RunJavaScript(const QString& text);

    // The launcher on screen (the innermost when Go nests them).
    static Launcher* Current();

public slots:
    bool Go(int iMode);
    void OnSetTitle(QString title);
    void OnWindowObjectCleared();
    QString ExecuteLua(QString val, bool callback);
    // The page hands addresses over as text: the bridge makes no QUrl of a
    // script string.
    void OnLinkClicked(QString url);
    void OnUrlChanged(QString url);
    void OnDownloadSpeedChanged(QString file, float kbps);
    void OnDownloadProgressChanged(QString file, float progress);
    void DownloadFile(QString fileUrl);
    void Pause(QString fileUrl);
    bool CheckOnline();
    void Launch(QString exeFile);
    void LoadURL(QString url);
    void BrowseTo(QString url);

private:
    void NewView(bool local);
    void SetupView(QWebView* view);
    void ShowView();
    bool CaptureToken(const QUrl& url);

    QString mFolder;
    QString mBaseUrl;
    // The bridge and the view's loads stay inside it.
    LauncherTrust mTrust;
    QPointer<QWebView> mpView;
    int mMode;
    int mbLaunchResult = 0;
    QString mAccessToken = QStringLiteral("-1");
    QString mExpiresIn = QStringLiteral("-1");
    QNetworkCookieJar* mpCookieJar;
    WebLauncher::Services& mServices;
    WebLauncher::Endpoints mEndpoints;
    // The current view shows one of our pages (the bridge is given only then).
    bool mbLocalView = false;
    Launcher* mpOuter;
};
