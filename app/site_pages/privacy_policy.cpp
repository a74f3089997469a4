/*
 * Holds the privacy policy as a fixed table of Chinese and English text pairs and turns it into
 * ready-to-show sections in one language. A caller gives sections() a language and a contact
 * address; it walks the table in order, picks one text of each pair, puts the address in place of
 * the marker and returns a new list that owns its strings. Two version functions stand beside the
 * table: one names the text being shown, the other derives from it the version that
 * PrivacyState::submit() sends with a deletion request.
 */
#include "site_pages/privacy_policy.h"

namespace site_pages {

namespace {

// One passage in both languages. Fill both members: a null pointer becomes an empty string in
// sections(), so a missing translation would show as a blank title or paragraph.
struct Text
{
    // Both members point at string literals, which live as long as the program, so the table keeps
    // bare pointers and frees nothing. The bytes must be UTF-8, because sections() decodes them
    // with fromUtf8().
    const char *zh;
    const char *en;
};

// Keeping both languages in one entry gives the Chinese and the English page the same sections and
// paragraphs in the same order.
struct Section
{
    // The contact marker is not replaced in titles; a "%1" written here would be shown as it
    // stands.
    Text title;
    QList<Text> paragraphs;
};

// "%1" stands for the operator's contact address.
const QList<Section> &policySections()
{
    // Built on the first call and shared by later ones; the language guarantees that this
    // initialisation runs once, even if threads arrive together. The braces nest as section,
    // title, then list of paragraphs, with the Chinese string before the English one in each pair.
    // Swapping the two would still compile and would show readers the wrong language.
    static const QList<Section> sections = {
        {{"适用范围与联系方式", "Scope and contact"},
         {{"本政策适用于汐珀空间网站及其原生应用，包括 Google Play 上的 Android 版。站长是隐私事务的联系人，联系邮箱为 %1。查询、更正、导出、删除个人信息以及注销账号，均可通过该邮箱提出。",
           "This policy covers the Orvessa Vizid website and its native applications, including the Android edition on Google Play. The operator is the privacy contact and can be reached at %1. Requests to access, correct, export or delete personal data, and to delete an account, are made there."}}},
        {{"账号与登录", "Accounts and sign-in"},
         {{"为了登录，我们处理账号数据：用户名、显示名称、邮箱、密码哈希、头像、会话和安全记录。使用 QQ、GitHub 或 Google 登录时，我们只接收对方提供的标识、昵称、头像和邮箱，不会收到你在这些服务的密码；授权可随时在对应服务中撤销。",
           "To sign you in we process account data: user name, display name, e-mail, password hash, avatar, sessions and security records. When you sign in with QQ, GitHub or Google we receive only the identifier, nickname, avatar and e-mail they provide, never your password there; you can revoke the authorisation at the provider at any time."},
          {"Android 版的 QQ 登录使用腾讯 QQ 互联 SDK 3.5.19，只有在你选择 QQ 登录并单独同意后才会初始化。SDK 检查 QQ 是否安装并取得登录凭据，服务器核验凭据、应用编号和 OpenID，收到昵称和头像后不保存凭据。我们不使用分享功能，也不读取通讯录或相册。你可以在账号安全中解除绑定，或在 QQ 中撤销授权；腾讯自己的说明见 QQ 互联的隐私政策。",
           "QQ sign-in on Android uses Tencent's QQ Connect SDK 3.5.19, which starts only after you choose QQ sign-in and agree separately. The SDK checks whether QQ is installed and obtains a sign-in credential; the server verifies the credential, the application id and the OpenID, receives nickname and avatar and does not keep the credential. We use no sharing and read no contacts or photos. You can unlink QQ in account security or revoke the authorisation in QQ; Tencent's own statement is in the QQ Connect privacy policy."},
          {"报名 Google Play 封闭测试时，我们保存 Google 账号邮箱、可选的设备型号和 Android 版本、同意说明的版本、报名时间和邀请状态，用于把邮箱加入 Google Play Console 的测试名单并发送邀请。只有超级管理员可以查看或导出报名记录。在这里删除报名记录不会让你退出 Google 的测试，请在 Google Play 中自行退出。",
           "When you apply for the Google Play closed test we keep the Google account e-mail, the optional device model and Android version, the consent version, the time and the invitation status, so that the operator can add the address to the tester list in Google Play Console and send the invitation. Only the super administrator can see or export applications. Deleting the record here does not take you out of Google's test; leave it on Google Play."}}},
        {{"创作、互动与附件", "Content, interactions and uploads"},
         {{"文章、评论、广场消息、画廊图片、像素画和个人主页按各自的发布设置展示。上传的文件保存在服务器或已配置的对象存储（例如阿里云 OSS），公开文件可通过地址访问。关注、点赞等社交功能和游戏成绩会与账号关联。",
           "Articles, comments, plaza messages, gallery images, pixel art and profiles are shown according to their publication settings. Uploads are kept on the server or the configured object storage (Alibaba Cloud OSS, for example); public files can be reached by their address. Social features such as follows and likes, and game scores, are tied to the account."}}},
        {{"私人房间、AI 与语音", "Private Room, AI and speech"},
         {{"私人房间保存聊天、记忆、日记和图片。访客数据只留在本机；使用云端功能时数据与账号关联。调用模型、向量和语音服务时，所需的文字、上下文、记忆和图片会发送给你选择的服务商；官方服务会记录用量并计费。AI 生成的内容可能有误。",
           "The private room keeps chats, memories, diaries and images. A guest's data stays on the device; cloud features tie data to the account. Model, embedding and speech requests send the text, context, memories and images they need to the provider you chose; the official service records usage and charges for it. AI output can be wrong."}}},
        {{"本机设置、邮箱与可选权限", "Device settings, mailbox and optional permissions"},
         {{"设置、凭据和缓存保存在本机或浏览器存储中，包括你配置的 API 密钥。可选的信箱功能只处理你写下的内容；定位只在使用位置或天气功能且获得授权时读取；文件只在你主动选择时读取。拒绝可选权限不影响基本浏览。",
           "Settings, credentials and caches stay on the device or in browser storage, including the API keys you configure. The optional mailbox handles only what you write; location is read only for location or weather features with your permission; files are read only when you choose them. Refusing optional permissions keeps basic browsing available."}}},
        {{"支付、统计与安全", "Payments, measurements and security"},
         {{"支付会处理订单、金额、渠道、状态、余额和用量记录，支付账户由你选择的渠道（例如支付宝）处理。访问时间、IP 地址、客户端信息和阅读统计用于运营、推荐和防止滥用。我们使用访问控制和加密传输保护数据，但无法保证绝对安全。",
           "Payments process orders, amounts, channels, status, balances and usage ledgers; payment accounts are handled by the channel you choose (Alipay, for example). Access times, IP addresses, client information and reading statistics serve operation, recommendations and abuse prevention. We protect data with access control and encrypted transport, without any absolute guarantee."}}},
        {{"数据接收方与跨境连接", "Recipients and cross-border connections"},
         {{"托管、存储、邮件、支付、登录、模型和语音服务商只处理各自功能所需的数据（QQ、GitHub、Google、支付宝、阿里云 OSS 以及你选择的 AI 或语音服务）。境外模型和自定义接口可能在境外处理请求。",
           "Hosting, storage, e-mail, payment, sign-in, model and speech providers process what their feature needs (QQ, GitHub, Google, Alipay, Alibaba Cloud OSS and the AI or speech services you choose). Overseas models and custom endpoints may process requests abroad."}}},
        {{"保存、删除与备份", "Retention, deletion and backups"},
         {{"数据保存到你删除它或申请注销为止。收到注销申请后，站长核验身份、余额和范围，通常在收到之日起 30 天内处理完毕。注销会删除或不可逆地匿名化账号标识、登录绑定、聊天、记忆、日记、上传文件和公开作品。",
           "Data is kept until you delete it or request deletion. After receiving a deletion request the operator verifies identity, balance and scope and normally finishes within 30 days of receipt. Deletion removes, or irreversibly anonymises, account identifiers, sign-in links, chats, memories, diaries, uploads and public works."}}},
        {{"必要留存与第三方副本", "Necessary retention and third-party copies"},
         {{"余额、未完成的订单和争议会先与你结清，注销申请本身不会扣费、作废余额或退款。法律要求保留的最少记录会被限制访问，并在处理回执中说明。备份、对象版本、缓存和处理方中的副本也会一并清理；他人自行保存的副本可能不在我们的控制范围内。",
           "Balances, open orders and disputes are settled with you first; the request itself charges nothing, forfeits no balance and refunds nothing. Minimal records the law requires are kept under restricted access and explained in the receipt. Backups, object versions, caches and processors are cleaned too; copies others made themselves may be out of our reach."}}},
        {{"如何申请与本机数据", "How to request deletion and clear device data"},
         {{"你可以在用户中心的账号安全或网站的 /delete-account 页面申请注销，卸载 App 后同样可以。无法登录时，请用绑定邮箱发送邮件，写明用户名和需要删除的范围，切勿附上密码、验证码或 API 密钥；只删除部分数据也可以通过邮件申请。处理完成后，回执会发送到核验过的邮箱。本机缓存、导出文件和备份需要在每台设备上自行清除。",
           "You can request deletion in the user centre's account security or on the website's /delete-account page, also after uninstalling the app. If you cannot sign in, e-mail us from the linked address with your user name and the scope to delete, never with passwords, verification codes or API keys; partial deletion can be requested by e-mail too. The receipt is sent to the verified address. Local caches, exports and backups are cleared on each device by you."}}},
        {{"未成年人及政策更新", "Minors and policy updates"},
         {{"未成年人应在监护人指导下使用本服务，监护人可以写信到隐私联系邮箱。政策更新时，版本号和日期会随之变化；继续使用不代替法律另行要求的单独同意。",
           "Minors use the service under a guardian's guidance; guardians may write to the privacy address. An update changes the version and the date; continued use does not replace a consent the law requires separately."}}},
    };
    // The table is static, so the reference stays valid after the return and no text is copied
    // here.
    return sections;
}

} // namespace

// Change this string together with the texts above. updatedAt() returns it too, so it has to stay
// a date that can be shown to readers, and deletionPolicyVersion() compares it character by
// character.
QString PrivacyPolicy::version()
{
    return QStringLiteral("2026-11-01");
}

QString PrivacyPolicy::deletionPolicyVersion()
{
    const QString current = version();
    // The version returned above is one of the two listed, so a request now cites the earlier
    // string below and not the one on the page. A further revision that the site registers under
    // that earlier version has to be added to this condition.
    if (current == u"2026-10-24" || current == u"2026-11-01")
        return QStringLiteral("2026-10-23");
    // A version missing from the condition stands for itself: once version() moves to a new
    // string, requests cite that string, so the site has to know it.
    return current;
}

// Each call builds the list afresh and leaves the table unchanged, so a caller changes language or
// address by calling again. An empty contact removes the marker and leaves its sentence without an
// address.
QList<PolicySection> PrivacyPolicy::sections(bool english, const QString &contact)
{
    QList<PolicySection> shown;
    for (const Section &section : policySections()) {
        // The paragraph list starts empty and is filled below. With english true the first entry
        // gets the title "Scope and contact".
        PolicySection entry{QString::fromUtf8(english ? section.title.en : section.title.zh), {}};
        // replace() leaves a paragraph without the marker unchanged, so it can run on all of them,
        // where QString::arg() would warn about the missing marker. With contact X, "can be
        // reached at %1" becomes "can be reached at X".
        for (const Text &paragraph : section.paragraphs)
            entry.paragraphs << QString::fromUtf8(english ? paragraph.en : paragraph.zh).replace(QStringLiteral("%1"), contact);
        shown << entry;
    }
    return shown;
}

} // namespace site_pages
