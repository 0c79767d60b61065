#include "platform/web/LauncherQt.h"

#include "core/Console.h"
#include "core/WindowPlacement.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsSingleInstance.h"
#include "platform/os/OsWriteBelow.h"
#include "platform/web/LauncherDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QNetworkCookie>
#include <QPixmap>
#include <QRegExp>
#include <QScreen>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<QApplication> sApplication;
Launcher* spCurrent = nullptr;

// The page's size; a smaller screen gets a smaller window, whose page
// scrolls.
const int kWidth = 1020;
const int kHeight = 760;

std::string ToStd(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromStd(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A pattern of the login routing: the endpoint written literally, then the tail.
bool Matches(const std::string& base, const char* tail, const QString& text)
{
    if (base.empty())
        return false;
    QRegExp pattern(QRegExp::escape(FromStd(base)) + QString::fromLatin1(tail), Qt::CaseSensitive, QRegExp::RegExp);
    return pattern.exactMatch(text);
}

// The system cursor shows for the launcher's event loop and is hidden again
// after it, through its display count: raised until it is 0 or more, lowered
// until it is 0 or less. Bounded, for a count that never moves.
void MoveCursorCount(WebLauncher::Services& services, bool show)
{
    for (int i = 0; i < 64; ++i) {
        const int count = services.ShowSystemCursor(show);
        if (show ? count >= 0 : count <= 0)
            return;
    }
}

// Presses the keys of a key sequence's text ("Tab, Tab") on the view, as
// the keyboard would: Tab goes through the view's focus chain into the page.
void PressKeys(QWebView* view, const char* keys)
{
    const QKeySequence sequence = QKeySequence::fromString(QString::fromUtf8(keys));
    for (int i = 0; i < sequence.count(); ++i) {
        const int key = sequence[i] & ~static_cast<int>(Qt::KeyboardModifierMask);
        const Qt::KeyboardModifiers modifiers(sequence[i] & static_cast<int>(Qt::KeyboardModifierMask));
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(view, &release);
    }
}

// The test aid of WebLauncher::Run: once the page has loaded (its address is
// the launcher's and its load event has run), the keys, the window's
// picture, then the script.
void StartTestAid(QTimer& timer, unsigned run)
{
    const char* keys = std::getenv("ENGINE_LAUNCHER_KEYS");
    const char* save = std::getenv("ENGINE_LAUNCHER_SAVE_WINDOW");
    const char* script = std::getenv("ENGINE_LAUNCHER_SCRIPT");
    if ((save == nullptr || *save == '\0') && (script == nullptr || *script == '\0'))
        return;
    auto inactive = std::make_shared<int>(0);
    QObject::connect(&timer, &QTimer::timeout, [&timer, keys, save, script, run, inactive] {
        Launcher* launcher = Launcher::Current();
        if (launcher == nullptr || launcher->GetView() == nullptr || launcher->GetView()->page() == nullptr)
            return;
        QWebFrame* frame = launcher->GetView()->page()->mainFrame();
        if (frame->url().scheme() != QLatin1String("file") ||
            frame->evaluateJavaScript(QStringLiteral("document.readyState")).toString() != QLatin1String("complete"))
            return;
        // Keys go to the window once it is active, as a player's do (its
        // activation comes through the event loop); a window that stays
        // inactive over 50 polls gets them all the same.
        if (keys != nullptr && *keys != '\0' && !launcher->GetView()->isActiveWindow() && ++*inactive < 50)
            return;
        timer.stop();
        if (keys != nullptr && *keys != '\0')
            PressKeys(launcher->GetView(), keys);
        if (save != nullptr && *save != '\0') {
            QString path = QString::fromUtf8(save);
            path.replace(QStringLiteral("%u"), QString::number(run));
            if (!launcher->GetView()->grab().toImage().convertToFormat(QImage::Format_RGB888).save(path, "PPM"))
                std::fprintf(stderr, "ENGINE_LAUNCHER_SAVE_WINDOW: cannot write %s\n", path.toUtf8().constData());
        }
        if (script != nullptr && *script != '\0') {
            QString text = QString::fromUtf8(script);
            text.replace(QStringLiteral("%u"), QString::number(run));
            frame->evaluateJavaScript(text);
        }
    });
    timer.start(20);
}

// An end signal (Ctrl+C, a log-out, the terminal gone) closes every launcher
// window and leaves every event loop, the game not launched: the program
// then ends through its shutdown. Polled, as the handler may only take note.
void WatchEndSignals(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (OS::EndSignalReceived() == 0)
            return;
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    timer.start(50);
}

// Text as a script string literal in the given quotes. Results of script
// commands and download addresses may carry outside text: unescaped, a quote
// in it would end the literal and run the rest as script in the page.
QString Quoted(const QString& text, QChar quote)
{
    QString out(quote);
    for (const QChar c : text) {
        if (c == quote || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c.unicode() == 0x2028 || c.unicode() == 0x2029) {
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16);
        } else {
            out += c;
        }
    }
    return out + quote;
}

// The path with every link resolved, so that a folder is known by what it
// is: the longest part that exists is resolved, the rest is appended as
// written (a page read through the file system need not be on disk). Empty
// when nothing of it can be resolved.
QString CanonicalPath(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        const QString name = existing.mid(slash + 1);
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
        if (name.isEmpty())
            break;
    }
    return QString();
}

// A local address inside the folder (already canonical).
bool IsInsideFolder(const QString& canonicalFolder, const QUrl& url)
{
    if (canonicalFolder.isEmpty() || !url.isLocalFile() || !url.host().isEmpty())
        return false;
    const QString path = CanonicalPath(url.toLocalFile());
    return path == canonicalFolder || path.startsWith(canonicalFolder + QLatin1Char('/'));
}

// The origin a preference's address names: https with a host, else none.
std::optional<QUrl> SecureOrigin(const std::string& base)
{
    const QUrl url(FromStd(base));
    if (base.empty() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port(443));
    return origin;
}

QString FileNameOf(const QString& url)
{
    int slash = url.lastIndexOf(QLatin1Char('\\'));
    if (slash < 0)
        slash = url.lastIndexOf(QLatin1Char('/'));
    return url.mid(slash + 1);
}

// A second start of the game asks for the window through the instance lock
// (OsSingleInstance.h): the launcher's window, while it is up.
void StartForwardRequests(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (!OS::TakeSingleInstanceRequest())
            return;
        Launcher* launcher = Launcher::Current();
        if (launcher == nullptr || launcher->GetView() == nullptr)
            return;
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextStartedAgainLauncher).c_str() << "\n";
        launcher->GetView()->showNormal();
        launcher->GetView()->raise();
        launcher->GetView()->activateWindow();
    });
    timer.start(250);
}

} // namespace

// ---- Downloads ---------------------------------------------------------------

DownloadInfo::DownloadInfo(const QString& url, std::shared_ptr<OS::Folder> folder, const std::string& name)
    : mURL(url), mpFolder(std::move(folder)), mName(name)
{
    mLocalPath = QString::fromStdString(mpFolder->GetDiskPath() + "/" + name);
    mTempPath = mLocalPath + QStringLiteral(".temp");
    mpFile = new QFile(mTempPath, this);
    // Only a regular file of the player's own, with no other name, and never
    // through a link: a planted link or pipe would have the download write
    // elsewhere. A pipe without a reader fails to open at once.
    const int fd = OS::TakeDescriptor(
        mpFolder->OpenFile(name + ".temp", OS::eFileAccessRead | OS::eFileAccessWrite, OS::eFileOpenAlways));
    if (fd >= 0 && mpFile->open(fd, QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        mInitialSize = mpFile->size();
        return;
    }
    if (fd >= 0 && !mpFile->isOpen())
        ::close(fd);
    ConsoleLog(0) << "Z4DownloadManager: '" << ToStd(mTempPath).c_str()
                  << "' is not a file of the player's own; it is left as it is and the download does not start\n";
}

DownloadInfo::~DownloadInfo()
{
    if (mpFile->isOpen()) {
        mpFile->flush();
        mpFile->close();
    }
    if (mpReply != nullptr) {
        QObject::disconnect(mpReply, nullptr, nullptr, nullptr);
        mpReply->abort();
        delete mpReply;
    }
}

void DownloadInfo::UpdateSpeed(qint64 bytes)
{
    mBytesSinceSample += static_cast<float>(bytes);
    const QTime now = QTime::currentTime();
    const int elapsed = mLastSample.isNull() ? QTime(0, 0).msecsTo(now) : mLastSample.msecsTo(now);
    if (elapsed < 1000)
        return;
    mLastSample = now;
    const float speed = mBytesSinceSample / static_cast<float>(elapsed) * 1000.0f / 1024.0f;
    mBytesSinceSample = 0;
    mKBps = speed < 0 ? 0 : speed;
}

Z4DownloadManager* spDownloadManager = nullptr;
WebLauncher::DownloadLimits sDownloadLimits;

Z4DownloadManager* Z4DownloadManager::GetInstance()
{
    if (spDownloadManager == nullptr)
        spDownloadManager = new Z4DownloadManager;
    return spDownloadManager;
}

void Z4DownloadManager::DestroyInstance()
{
    delete spDownloadManager;
    spDownloadManager = nullptr;
}

Z4DownloadManager::Z4DownloadManager() : mpNetworkManager(new QNetworkAccessManager)
{
    SetLimits(sDownloadLimits);
    connect(mpNetworkManager, &QNetworkAccessManager::finished, this, &Z4DownloadManager::OnFinished);
}

Z4DownloadManager::~Z4DownloadManager()
{
    for (DownloadInfo* info : mDownloads)
        delete info;
    mDownloads.clear();
    delete mpNetworkManager;
}

void Z4DownloadManager::SetLimits(const WebLauncher::DownloadLimits& limits)
{
    const WebLauncher::DownloadLimits defaults;
    mLimits.mMaxBytes = limits.mMaxBytes >= 1 ? limits.mMaxBytes : defaults.mMaxBytes;
    mLimits.mSeconds = limits.mSeconds >= 1 ? limits.mSeconds : defaults.mSeconds;
}

void Z4DownloadManager::Download(const QString& url)
{
    if (FindDownload(url) != nullptr)
        return;
    // Anyone on the network path can answer plain http, and the user folder,
    // where downloads land, is searched first: a data file carries script
    // too (a dialog's nodes).
    const QUrl parsed(url);
    if (parsed.scheme() != QLatin1String("https")) {
        ConsoleLog(0) << "Z4DownloadManager: '" << ToStd(url).c_str() << "' is refused: downloads come over https only\n";
        return;
    }
    if (mFolder.isEmpty())
        return;
    // Only a plain file name to write: it is taken after the last '\'
    // first, so a '/' can remain in it, and a NUL would cut it after the
    // check.
    const QString name = FileNameOf(url);
    const std::string checked = ToStd(name);
    if (const OS::NameFault fault = OS::CheckComponentName(checked); fault != OS::NameFault::eNone) {
        if (!name.isEmpty())
            ConsoleLog(0) << "Launcher: the download '" << checked.substr(0, checked.find('\0')).c_str()
                          << "' is refused: its name " << OS::NameFaultText(fault) << "\n";
        return;
    }
    std::shared_ptr<OS::Folder> folder = OS::Folder::Open(ToStd(mFolder).c_str());
    if (folder == nullptr) {
        ConsoleLog(0) << "Launcher: the download folder '" << ToStd(mFolder).c_str() << "' cannot be opened: "
                      << OS::GetPlayerErrorText(OS::GetLastError()).c_str() << "\n";
        return;
    }
    auto* info = new DownloadInfo(url, std::move(folder), checked);
    if (!info->mpFile->isOpen()) {
        delete info;
        return;
    }
    StartDownload(info);
}

void Z4DownloadManager::Stop(const QString& url)
{
    DownloadInfo* info = FindDownload(url);
    if (info == nullptr)
        return;
    mDownloads.removeOne(info);
    delete info;
}

DownloadInfo* Z4DownloadManager::FindDownload(const QString& url)
{
    for (DownloadInfo* info : mDownloads)
        if (info->mURL == url)
            return info;
    return nullptr;
}

DownloadInfo* Z4DownloadManager::FindDownloadByReply(QNetworkReply* reply)
{
    if (reply == nullptr)
        return nullptr;
    for (DownloadInfo* info : mDownloads)
        if (info->mpReply == reply)
            return info;
    return nullptr;
}

void Z4DownloadManager::StartDownload(DownloadInfo* info)
{
    const qint64 size = info->mpFile->size();
    QNetworkRequest request{QUrl(info->mURL)};
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(size) + "-");
    // Asked for by name, the encoding is not undone by the toolkit either: a
    // small compressed answer never becomes a large file.
    request.setRawHeader("Accept-Encoding", "identity");
    // A redirect is an answer like any other, refused below: the address
    // given is the one fetched.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = mpNetworkManager->get(request);
    // Bounded whatever the main thread does: the size check sees every byte
    // the toolkit holds.
    reply->setReadBufferSize(DownloadInfo::kReadBuffer);
    // The headers decide as soon as they come: an answer refused by them is
    // stopped before its body (a lying length may never send one).
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        DownloadInfo* info = FindDownloadByReply(reply);
        if (info != nullptr && !CheckAnswer(info))
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, &Z4DownloadManager::OnReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &Z4DownloadManager::OnDownloadProgress);
    info->mpReply = reply;
    mDownloads.append(info);
    // A slow drip ends too; the partial file stays for the next download.
    const int seconds = mLimits.mSeconds;
    QTimer::singleShot(static_cast<int>(std::min<qint64>(qint64{seconds} * 1000, INT_MAX)), info, [info, seconds] {
        ConsoleLog(0) << "Z4DownloadManager: '" << info->mURL.toUtf8().constData() << "' ran out of time ("
                      << String(static_cast<int32_t>(seconds)) << " seconds); stopped\n";
        info->mbRefused = true;
        if (info->mpReply != nullptr)
            info->mpReply->abort();
    });
}

void Z4DownloadManager::RefuseTooLarge(DownloadInfo* info)
{
    if (!info->mbTooLarge)
        ConsoleLog(0) << "Z4DownloadManager: '" << info->mURL.toUtf8().constData() << "' is larger than "
                      << String(static_cast<uint64_t>(mLimits.mMaxBytes)) << " bytes; stopped\n";
    info->mbTooLarge = true;
    info->mbRefused = true;
}

// The first bytes of an answer decide where they go: a 206 must continue the
// partial file exactly; a 200 is the whole file, which replaces the partial
// one (a server that ignores the range would otherwise leave the old bytes in
// front); anything else is never written.
bool Z4DownloadManager::CheckAnswer(DownloadInfo* info)
{
    if (info->mbChecked)
        return !info->mbRefused;
    info->mbChecked = true;
    QNetworkReply* reply = info->mpReply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                              ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                              : -1;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        ConsoleLog(0) << "Z4DownloadManager: '" << info->mURL.toUtf8().constData() << "' came in the encoding '"
                      << encoding.constData() << "'; refused\n";
        info->mbRefused = true;
    } else if (status == 200) {
        info->mpFile->resize(0);
        info->mInitialSize = 0;
        info->mExpectedTotal = length;
    } else if (status == 206) {
        QRegExp range(QStringLiteral("bytes (\\d+)-(\\d+)/(\\d+)"));
        const QString header = QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed();
        if (!range.exactMatch(header) || range.cap(1).toLongLong() != info->mpFile->size())
            info->mbRefused = true;
        else
            info->mExpectedTotal = range.cap(3).toLongLong();
    } else {
        if (status / 100 == 3)
            ConsoleLog(0) << "Z4DownloadManager: '" << info->mURL.toUtf8().constData()
                          << "' answered a redirect, which is not followed; refused\n";
        info->mbRefused = true;
    }
    if (!info->mbRefused && info->mExpectedTotal > mLimits.mMaxBytes)
        RefuseTooLarge(info);
    return !info->mbRefused;
}

void Z4DownloadManager::OnReadyRead()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr)
        return;
    const QByteArray bytes = reply->readAll();
    DownloadInfo* info = FindDownloadByReply(reply);
    if (info == nullptr)
        return;
    if (CheckAnswer(info) && info->mpFile->size() + bytes.size() > mLimits.mMaxBytes)
        RefuseTooLarge(info);
    if (!info->mbRefused) {
        info->mpFile->write(bytes);
        info->UpdateSpeed(bytes.size());
    } else {
        reply->abort();
    }
    emit downloadSpeedChanged(info->mURL, info->mKBps);
}

void Z4DownloadManager::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    DownloadInfo* info = FindDownloadByReply(qobject_cast<QNetworkReply*>(sender()));
    if (info == nullptr)
        return;
    const double whole = static_cast<double>(info->mInitialSize) + static_cast<double>(bytesTotal);
    const double done = static_cast<double>(info->mInitialSize) + static_cast<double>(bytesReceived);
    emit downloadProgressChanged(info->mURL, static_cast<float>(done / whole));
}

void Z4DownloadManager::OnFinished(QNetworkReply* reply)
{
    DownloadInfo* info = FindDownloadByReply(reply);
    if (info == nullptr)
        return;
    info->mpFile->flush();
    const qint64 size = info->mpFile->size();
    info->mpFile->close();
    // Only a whole file, as long as the answer said, takes the final name.
    const bool whole = reply->error() == QNetworkReply::NoError && info->mbChecked && !info->mbRefused &&
                       info->mExpectedTotal >= 0 && size == info->mExpectedTotal;
    if (whole)
        info->mpFolder->MoveFile(info->mName + ".temp", *info->mpFolder, info->mName);
    else if (info->mbTooLarge)
        info->mpFolder->DeleteFile(info->mName + ".temp");
    mDownloads.removeOne(info);
    info->deleteLater();
}

// ---- The launcher --------------------------------------------------------------

LauncherTrust::LauncherTrust(const QString& canonicalFolder, const WebLauncher::Endpoints& endpoints)
    : mCanonicalFolder(canonicalFolder)
{
    for (const std::string* base : {&endpoints.mWebBase, &endpoints.mSecureLoginBase, &endpoints.mApiBase}) {
        if (std::optional<QUrl> origin = SecureOrigin(*base))
            mOrigins.append(*origin);
    }
}

bool LauncherTrust::IsOwnFile(const QUrl& url) const { return IsInsideFolder(mCanonicalFolder, url); }

bool LauncherTrust::IsOwnServer(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    for (const QUrl& origin : mOrigins) {
        if (origin.host() == url.host() && origin.port() == url.port(443))
            return true;
    }
    return false;
}

LauncherPage::LauncherPage(const LauncherTrust& trust, WebLauncher::Services& services, QObject* parent)
    : QWebPage(parent), mTrust(trust), mServices(services)
{
}

bool LauncherPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    const QUrl url = request.url();
    if (mTrust.Allows(url))
        return QWebPage::acceptNavigationRequest(frame, request, type);
    const QString scheme = url.scheme();
    if (frame == mainFrame() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        mServices.ShellOpen(ToStd(url.toString()));
        return false;
    }
    ConsoleLog(0) << "Launcher: the view does not load " << ToStd(url.toString()).c_str() << "\n";
    return false;
}

LauncherNetworkAccess::LauncherNetworkAccess(const LauncherTrust& trust, QObject* parent)
    : QNetworkAccessManager(parent), mTrust(trust)
{
}

// The page reads the player's files no more than it shows untrusted
// content: it could send them anywhere.
QNetworkReply* LauncherNetworkAccess::createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data)
{
    const QUrl url = request.url();
    // An inline address holds only what the page itself wrote.
    if (mTrust.Allows(url) || url.scheme() == QLatin1String("data")) {
        // Every hop of a redirect comes back here as a request of its own.
        QNetworkRequest asked(request);
        asked.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return QNetworkAccessManager::createRequest(operation, asked, data);
    }
    // The web engine itself empties the address of a redirect it will not follow.
    ConsoleLog(0) << "Launcher: the page may not load "
                  << (url.isEmpty() ? std::string("an empty address") : ToStd(url.toString())).c_str() << "\n";
    return new RefusedReply(request, operation, this);
}

// Finished at once, so that a synchronous request sees its end on return;
// the signals come from the event loop, once the asker has connected to them.
RefusedReply::RefusedReply(const QNetworkRequest& request, QNetworkAccessManager::Operation operation, QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    setHeader(QNetworkRequest::ContentLengthHeader, 0);
    setFinished(true);
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit metaDataChanged();
            emit readyRead();
            emit finished();
        },
        Qt::QueuedConnection);
}

Launcher::Launcher(const QString& folder, int mode, WebLauncher::Services& services, const WebLauncher::Endpoints& endpoints)
    : mFolder(folder), mMode(mode), mServices(services), mEndpoints(endpoints), mpOuter(spCurrent)
{
    spCurrent = this;
    QString base = QStringLiteral("file:///") + folder;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute folder already starts with '/'.
    base.replace(QStringLiteral("file:////"), QStringLiteral("file:///"));
    // The pages' addresses lie inside the folder, also when it is given
    // without its separator.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    mBaseUrl = base;
    mTrust = LauncherTrust(CanonicalPath(QUrl(base).toLocalFile()), endpoints);
    mpCookieJar = new QNetworkCookieJar;

    const std::string language = services.CurrentLanguage();
    if (language != "english" && !mEndpoints.mWebBase.empty()) {
        const char* locale = language == "italian"   ? "it_IT"
                             : language == "french"  ? "fr_FR"
                             : language == "german"  ? "de_DE"
                             : language == "spanish" ? "es_LA"
                                                     : "";
        QNetworkCookie cookie(QByteArray("locale"), QByteArray(locale));
        cookie.setDomain(FromStd(mEndpoints.mCookieDomain));
        cookie.setPath(QStringLiteral("/"));
        mpCookieJar->setCookiesFromUrl(QList<QNetworkCookie>{cookie}, QUrl(FromStd(mEndpoints.mWebBase)));
    }

    Z4DownloadManager* downloads = Z4DownloadManager::GetInstance();
    downloads->SetFolder(FromStd(services.DownloadFolder()));
    connect(downloads, &Z4DownloadManager::downloadSpeedChanged, this, &Launcher::OnDownloadSpeedChanged);
    connect(downloads, &Z4DownloadManager::downloadProgressChanged, this, &Launcher::OnDownloadProgressChanged);

    services.RestartScriptHost();
    LoadPage(QStringLiteral("index.html"));
}

Launcher::~Launcher()
{
    spCurrent = mpOuter;
    delete mpView;
    delete mpCookieJar;
}

Launcher* Launcher::Current() { return spCurrent; }

void Launcher::NewView(bool local)
{
    if (mpView) {
        mpView->hide();
        mpView->deleteLater();
    }
    mbLocalView = local;
    mpView = new QWebView;
    mpView->setPage(new LauncherPage(mTrust, mServices, mpView));
    OnWindowObjectCleared();
}

void Launcher::SetupView(QWebView* view)
{
    // The screen the window opens on: the one under the pointer, as a window
    // manager would choose.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
    const Rect placed = WindowPlacement::Place(
        kWidth, kHeight, Rect(area.left(), area.top(), area.left() + area.width(), area.top() + area.height()));
    view->setGeometry(placed.mLeft, placed.mTop, placed.GetWidth(), placed.GetHeight());
    view->setFixedSize(placed.GetWidth(), placed.GetHeight());
    view->setFont(QFont(QStringLiteral("Verdana"), 16, 75, false));
    QWebSettings* settings = view->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    settings->setAttribute(QWebSettings::AutoLoadImages, true);
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    view->page()->setNetworkAccessManager(new LauncherNetworkAccess(mTrust, view->page()));
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &Launcher::OnWindowObjectCleared);
    OnWindowObjectCleared();
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFocus(Qt::ActiveWindowFocusReason);
    view->page()->networkAccessManager()->setCookieJar(mpCookieJar);
    mpCookieJar->setParent(nullptr);
    view->setWindowIcon(QIcon(QUrl(mBaseUrl + QStringLiteral("images/gameapp.png")).toLocalFile()));
    view->setWindowTitle(QStringLiteral("Quillory Games Presents..."));
}

void Launcher::LoadPage(const QString& name)
{
    std::string text;
    if (!mServices.ReadPage(ToStd(name), text) || text.empty())
        return;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    QString address = mBaseUrl + name;
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    NewView(true);
    SetupView(mpView);
    mpView->setHtml(FromStd(text), QUrl(address));
    ShowView();
}

void Launcher::OpenUrl(const QString& url)
{
    NewView(false);
    SetupView(mpView);
    mpView->setUrl(QUrl(url));
    ShowView();
}

void Launcher::ShowView()
{
    mpView->setVisible(true);
    // The new window asks to be the active one, as a window manager would
    // make it: without one nothing does, and the page, whose keys still come
    // (by the pointer), never shows its focused element, which WebKit draws
    // in an active window only.
    mpView->activateWindow();
}

void Launcher::RunJavaScript(const QString& text)
{
    if (mpView && mpView->page() != nullptr && mpView->page()->currentFrame() != nullptr)
        mpView->page()->currentFrame()->evaluateJavaScript(text);
}

// A second launcher with its own window; its event loop ends when that
// window closes.
bool Launcher::Go(int iMode)
{
    Launcher nested(mFolder, iMode, mServices, mEndpoints);
    if (!nested.HasView())
        return true;
    QEventLoop loop;
    nested.GetView()->setAttribute(Qt::WA_DeleteOnClose, true);
    connect(nested.GetView(), &QObject::destroyed, &loop, &QEventLoop::quit);
    MoveCursorCount(mServices, true);
    loop.exec();
    MoveCursorCount(mServices, false);
    return nested.GetLaunchResult() != 0;
}

void Launcher::OnSetTitle(QString title)
{
    if (mpView)
        mpView->setWindowTitle(title);
}

void Launcher::OnWindowObjectCleared()
{
    if (!mpView || mpView->page() == nullptr || mpView->page()->currentFrame() == nullptr)
        return;
    QWebFrame* frame = mpView->page()->currentFrame();
    // A window smaller than its page (a small screen) scrolls to the rest.
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAsNeeded);
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAsNeeded);
    // Only the launcher's own pages get the bridge: it runs script commands
    // and starts downloads. Not remote pages (the login, links followed in
    // the window), nor a local page elsewhere, also when a link inside the
    // folder leads there.
    if (mbLocalView && mTrust.IsOwnFile(frame->url()))
        frame->addToJavaScriptWindowObject(QStringLiteral("QLWLauncherObject"), this);
}

QString Launcher::ExecuteLua(QString val, bool callback)
{
    QString command = val;
    command.replace(QStringLiteral("%20"), QStringLiteral(" "));
    const std::vector<std::string> results = mServices.ExecuteCommand(ToStd(command));
    if (callback) {
        QString script = QStringLiteral("luaResult(");
        for (size_t i = 0; i < results.size(); ++i) {
            if (i > 0)
                script += QLatin1Char(',');
            script += Quoted(FromStd(results[i]), QLatin1Char('"'));
        }
        script += QStringLiteral(");");
        RunJavaScript(script);
    }
    return results.empty() ? QString() : FromStd(results.front());
}

bool Launcher::CaptureToken(const QUrl& url)
{
    QRegExp token(QStringLiteral(".*access_token=(.*)&expires_in=(.*)"), Qt::CaseSensitive, QRegExp::RegExp);
    if (token.indexIn(url.fragment()) < 0)
        return false;
    mAccessToken = token.cap(1);
    mExpiresIn = token.cap(2);
    LoadPage(QStringLiteral("success.html"));
    return true;
}

void Launcher::OnUrlChanged(QString address)
{
    const QUrl url(address);
    if (CaptureToken(url))
        return;
    if (Matches(mEndpoints.mWebBase, "/connect/login_success.html\\?error.*", url.toString()))
        LoadPage(QStringLiteral("success.html"));
}

void Launcher::OnLinkClicked(QString address)
{
    const QUrl url(address);
    if (CaptureToken(url))
        return;
    const QString text = url.toString();
    const WebLauncher::Endpoints& e = mEndpoints;
    if (Matches(e.mApiBase, "/.*", text))
        return;
    if (Matches(e.mWebBase, "/logout.php.*", text) || Matches(e.mWebBase, "/connect/login_success.html\\?error.*", text)) {
        LoadPage(QStringLiteral("success.html"));
        return;
    }
    if (Matches(e.mWebBase, "/r.php.*", text)) {
        BrowseTo(FromStd(e.mWebBase));
        return;
    }
    if (Matches(e.mWebBase, "/apps/application.php.*", text) || Matches(e.mWebBase, "/reset.php.*", text) ||
        Matches(e.mSecureLoginBase, "/reset.php.*", text) || Matches(e.mSecureLoginBase, "/help.*", text)) {
        BrowseTo(text);
        return;
    }
    if (text.startsWith(QLatin1String("http"))) {
        // Only the game's own servers open in the window; others go to the
        // user's browser.
        if (mTrust.IsOwnServer(url))
            OpenUrl(text);
        else
            BrowseTo(text);
        return;
    }
    LoadPage(text);
}

void Launcher::OnDownloadSpeedChanged(QString file, float kbps)
{
    char number[64];
    std::snprintf(number, sizeof(number), "%f", static_cast<double>(kbps));
    RunJavaScript(QStringLiteral("UpdateDownloadSpeed( ") + Quoted(file, QLatin1Char('\'')) + QStringLiteral(", ") +
                  QLatin1String(number) + QStringLiteral(" )"));
}

void Launcher::OnDownloadProgressChanged(QString file, float progress)
{
    char number[64];
    std::snprintf(number, sizeof(number), "%f", static_cast<double>(progress));
    RunJavaScript(QStringLiteral("UpdateDownloadProgress( ") + Quoted(file, QLatin1Char('\'')) + QStringLiteral(", ") +
                  QLatin1String(number) + QStringLiteral(" )"));
}

void Launcher::DownloadFile(QString fileUrl) { Z4DownloadManager::GetInstance()->Download(fileUrl); }

void Launcher::Pause(QString fileUrl) { Z4DownloadManager::GetInstance()->Stop(fileUrl); }

bool Launcher::CheckOnline() { return mServices.IsNetworkReachable(); }

void Launcher::Launch(QString exeFile)
{
    mbLaunchResult = ToStd(FileNameOf(exeFile)) == mServices.ExecutableFileName() ? 1 : 0;
    if (mpView)
        mpView->close();
    // The outermost launcher ends the application's loop even while a view
    // being replaced has not gone yet.
    if (mpOuter == nullptr)
        QCoreApplication::quit();
}

void Launcher::LoadURL(QString url) { LoadPage(url); }

void Launcher::BrowseTo(QString url)
{
    const QUrl parsed(url);
    if (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"))
        mServices.ShellOpen(ToStd(url));
}

// ---- The seam --------------------------------------------------------------------

namespace WebLauncher {

void CreateApplication()
{
    if (sApplication || QApplication::instance() != nullptr)
        return;
    // The toolkit's platform: the first that QT_QPA_PLATFORM names, else its
    // X platform, named outright so that a desktop session's type cannot
    // choose one this system may lack.
    const char* named = std::getenv("QT_QPA_PLATFORM");
    std::string platform = named != nullptr ? named : "";
    platform = platform.substr(0, platform.find_first_of(":;"));
    const bool chosen = platform.empty();
    if (chosen) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
            return;
        platform = "xcb";
    }
    std::optional<XDisplayConnection> x11;
    if (platform == "xcb") {
        x11.emplace();
        if (!x11->IsOpen()) {
            static bool sbSaid = false;
            if (!sbSaid) {
                sbSaid = true;
                const char* display = std::getenv("DISPLAY");
                ConsoleBase& line = ConsoleLog(0);
                line << "WebLauncher::CreateApplication: Warning, no launcher window: ";
                if (display == nullptr || *display == '\0')
                    line << "no X display is named (DISPLAY)\n";
                else
                    line << "the X display \"" << display << "\" cannot be opened\n";
            }
            return;
        }
    }
    // The toolkit keeps these and takes its own options out of them.
    static int argc;
    static char name[] = "game";
    static char option[] = "-platform";
    static char xcb[] = "xcb";
    static char* argv[4];
    argc = 0;
    argv[argc++] = name;
    if (chosen) {
        argv[argc++] = option;
        argv[argc++] = xcb;
    }
    argv[argc] = nullptr;
    sApplication = std::make_unique<QApplication>(argc, argv);
}

void SetDownloadLimits(const DownloadLimits& limits)
{
    sDownloadLimits = limits;
    if (spDownloadManager != nullptr)
        spDownloadManager->SetLimits(limits);
}

void DestroyApplication()
{
    Z4DownloadManager::DestroyInstance();
    sApplication.reset();
}

bool HasApplication() { return sApplication != nullptr; }

bool Run(const std::string& folderPath, int mode, Services& services, const Endpoints& endpoints)
{
    if (!sApplication)
        return true;
    static unsigned sRuns = 0;
    bool result;
    {
        // Watched from before the page loads: its script may open a second
        // launcher window, with an event loop of its own, at once.
        QTimer endSignals;
        WatchEndSignals(endSignals);
        Launcher launcher(FromStd(folderPath), mode, services, endpoints);
        if (!launcher.HasView())
            return true;
        QTimer testAid;
        StartTestAid(testAid, ++sRuns);
        QTimer forward;
        StartForwardRequests(forward);
        QApplication::setQuitOnLastWindowClosed(true);
        MoveCursorCount(services, true);
        QApplication::exec();
        MoveCursorCount(services, false);
        result = launcher.GetLaunchResult() != 0;
    }
    // Views released with deleteLater go now.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

bool GrabWindow(const std::string& path)
{
    Launcher* launcher = Launcher::Current();
    if (launcher == nullptr || launcher->GetView() == nullptr)
        return false;
    return launcher->GetView()->grab().save(FromStd(path), "PNG");
}

std::string WindowTitle()
{
    Launcher* launcher = Launcher::Current();
    return launcher != nullptr && launcher->GetView() != nullptr ? ToStd(launcher->GetView()->windowTitle()) : std::string();
}

} // namespace WebLauncher
