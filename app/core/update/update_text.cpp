/*
 * Holds the update page's texts in three languages and looks them up by key. A lookup goes from
 * updateText, which takes the language from the context object, to updateTextIn, which picks the
 * column, and to rowOf, which finds the row through a hash built on first use. Neither an unknown
 * key nor an unknown language is an error: the first gives the "installer" text, the second the
 * Chinese one.
 */
#include "core/update/update_text.h"

#include "core/appearance/locale_controller.h"

#include <QHash>

#include <array>

namespace core {

namespace {

// One text in its three languages. The key is read as Latin-1 and the texts as UTF-8, so keys
// should stay plain ASCII. Several keys, such as "network", "storage" and "integrity", are spelled
// like UpdateFailure codes, so renaming one of them sends that code to the fallback row.
struct Row
{
    const char *key;
    const char *zh;
    const char *en;
    const char *ja;
};

// The Linux build installs from a .deb; its note replaces the disk-image one.
constexpr std::array<Row, 38> kRows = {{
    {"title", "应用更新", "App updates", "アプリの更新"},
    {"saveBeforeOpen", "保存当前内容后，可从顶部更新图标查看。",
     "Save your changes, then open the update icon in the navigation bar.",
     "編集中の内容を保存してから、ナビゲーションの更新アイコンを開いてください。"},
    {"intro", "让汐珀空间保持最新", "Keep Orvessa Vizid up to date", "汐琥空間を最新の状態に"},
    {"description", "从官方下载服务器获取新版本，下载完成并校验后，由你确认安装。聊天记录与模型配置会保留。",
     "Get new releases from our official download server. Downloads are verified before you confirm "
     "installation. Your chats and model settings are preserved.",
     "公式配信サーバーから新バージョンを取得します。ダウンロードと検証の後、インストールを確認してください。会話とモデル設定は保持されます。"},
    {"current", "当前版本", "Installed version", "現在のバージョン"},
    {"latest", "已是当前渠道最新版本", "You are up to date on this channel", "このチャンネルの最新バージョンです"},
    {"check", "检查更新", "Check for updates", "更新を確認"},
    {"checking", "正在检查新版本…", "Checking for updates…", "新バージョンを確認中…"},
    {"new", "有新版本可用", "An update is available", "新バージョンがあります"},
    {"view", "查看更新", "View update", "更新を表示"},
    {"download", "下载更新", "Download update", "更新をダウンロード"},
    {"downloading", "正在下载更新…", "Downloading update…", "更新をダウンロード中…"},
    {"cancel", "取消下载", "Cancel download", "ダウンロードを中止"},
    {"verifying", "正在校验安装包…", "Verifying the installer…", "インストーラーを検証中…"},
    {"ready", "下载完成，SHA-256 校验通过", "Downloaded and SHA-256 verified", "ダウンロードと SHA-256 検証が完了"},
    {"open", "打开安装包", "Open installer", "インストーラーを開く"},
    {"later", "此版本稍后提醒", "Remind me later for this version", "このバージョンは後で通知"},
    {"automatic", "自动检查新版本", "Automatically check for updates", "更新を自動確認"},
    {"automaticNote", "启动和回到前台时检查，每天最多一次；不会自动下载或安装。",
     "Check on launch and resume, at most once a day. Download and installation require your choice.",
     "起動時と復帰時に、最大 1 日 1 回確認します。ダウンロードとインストールは任意です。"},
    {"previews", "接收预览版", "Include preview releases", "プレビュー版を受け取る"},
    {"previewNote", "关闭后只检查正式版本。预览版可能包含仍在完善的功能。",
     "Turn off to check stable releases only. Preview features may still be in development.",
     "オフにすると正式版のみ確認します。プレビュー版には開発中の機能が含まれます。"},
    {"notes", "更新内容", "What’s new", "更新内容"},
    {"github", "在 GitHub 查看发布", "View release on GitHub", "GitHub でリリースを表示"},
    {"source", "下载来源：官方下载服务器 · 安装前校验 SHA-256",
     "Source: official download server · SHA-256 verified before installation",
     "配信元：公式配信サーバー · インストール前に SHA-256 を検証"},
    {"untrusted", "更新来源不可信，已阻止下载和安装。请在官方 GitHub 查看。",
     "The update source is not trusted. Download and installation were blocked. Check official GitHub.",
     "更新の配信元を確認できないため、ダウンロードとインストールを中止しました。公式 GitHub を確認してください。"},
    {"confirm", "准备安装新版本", "Ready to install the update", "更新のインストール"},
    {"save", "请先保存正在编辑的内容，并结束聊天或 Agent 任务。安装过程中可能需要关闭应用；完成后重新打开即可。",
     "Save your edits and finish any chat or Agent task first. The installer may ask you to close the app. "
     "Reopen it after installation.",
     "編集中の内容を保存し、会話や Agent のタスクを終了してください。インストール中にアプリを閉じる必要がある場合があります。完了後、再び開いてください。"},
    {"continue", "继续安装", "Continue", "続行"},
    {"back", "返回", "Back", "戻る"},
    {"installing", "正在打开系统安装器…", "Opening the system installer…", "システムのインストーラーを起動中…"},
    {"opened", "安装器已打开。请在系统窗口中完成更新，再重新打开汐珀空间。",
     "The installer is open. Complete the update in the system window, then reopen Orvessa Vizid.",
     "インストーラーを開きました。システムの画面で更新を完了し、汐琥空間を再び開いてください。"},
    {"linux", "打开 .deb 安装包，在系统的软件安装器中完成更新，再重新打开汐珀空间。",
     "Open the .deb package, finish the update in your system's software installer, then reopen Orvessa Vizid.",
     ".deb パッケージを開き、システムのソフトウェアインストーラーで更新を完了してから、汐琥空間を再び開いてください。"},
    {"network", "暂时无法连接下载服务器，请检查网络后重试。",
     "Cannot connect to the download server. Check your connection and try again.",
     "配信サーバーに接続できません。接続を確認して再試行してください。"},
    {"rateLimit", "下载服务器暂时限制了检查请求，请稍后重试。",
     "The download server temporarily limited requests. Please try again later.",
     "配信サーバーのリクエスト制限に達しました。後で再試行してください。"},
    {"metadata", "发布信息不完整，请稍后重试或在 GitHub 查看。",
     "The release information is incomplete. Try later or check GitHub.",
     "リリース情報が不完全です。後で再試行するか GitHub を確認してください。"},
    {"integrity", "安装包校验未通过，已阻止安装。请重新下载。",
     "Installer verification failed. Installation was blocked. Download it again.",
     "インストーラーの検証に失敗したため、インストールを中止しました。再ダウンロードしてください。"},
    {"storage", "无法保存安装包，请检查剩余空间和文件权限。",
     "Cannot save the installer. Check disk space and file permissions.",
     "インストーラーを保存できません。空き容量と権限を確認してください。"},
    {"installer", "系统未能打开安装器。可重试，或在 GitHub 按安装说明更新。",
     "The system could not open the installer. Retry or follow the installation guide on GitHub.",
     "インストーラーを起動できません。再試行するか GitHub の手順を確認してください。"},
}};

// Finds the row for key, and returns the "installer" row when there is none; "cancelled", for
// example, has no row, as "cancel" is the label of a button. The reference stays valid for the
// whole run, since it points into the constant table.
const Row &rowOf(const QString &key)
{
    // Built once, on the first call, and only read afterwards. The hash stores pointers into
    // kRows, so no text is copied.
    static const QHash<QString, const Row *> index = [] {
        QHash<QString, const Row *> rows;
        // A key that appeared twice would keep its later row. The array size must match the number
        // of rows: a surplus element would have null pointers and be filed under the empty key.
        for (const Row &row : kRows)
            rows.insert(QString::fromLatin1(row.key), &row);
        return rows;
    }();
    // Set after the index because it is looked up there. The "installer" row must stay in the
    // table: without it this pointer would be null, and the next line would dereference it for an
    // unknown key.
    static const Row *fallback = index.value(QStringLiteral("installer"));
    return *index.value(key, fallback);
}

} // namespace

QString updateTextIn(const QString &language, const QString &key)
{
    const Row &row = rowOf(key);
    // The language must match exactly, so "en" selects English but "en-US" or "EN" falls through
    // to the Chinese text at the end.
    if (language == u"en")
        return QString::fromUtf8(row.en);
    if (language == u"ja")
        return QString::fromUtf8(row.ja);
    return QString::fromUtf8(row.zh);
}

QString updateText(const QObject *context, const QString &key)
{
    return updateTextIn(siteLanguageOf(context), key);
}

} // namespace core
