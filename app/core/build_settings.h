#pragma once

#include <QString>
#include <QStringList>

namespace core {

// This build's full version: "v", the project's version and, for a pre-release build, "-" and
// its pre-release part; both come from the one version setting of the build.
QString buildFullVersion();

// Compiled-in addresses of the community site and its release channel. The defaults live under
// the reserved ".example" domain; users point the client at their site in the settings, and
// tests build clients with settings of their own.
struct BuildSettings
{
    // The site's production origin, used when no site address is configured.
    QString productionOrigin = QStringLiteral("https://orvessa.example");
    // The bare domain and its "www" twin: only these get the English mirror and translation.
    QStringList productionHosts = {QStringLiteral("orvessa.example"), QStringLiteral("www.orvessa.example")};
    // Host that serves "/releases.json" and "/releases/<tag>/<file>".
    QString downloadHost = QStringLiteral("downloads.orvessa.example");
    // HTTPS address of the release pages; a release's page is this + "/releases/tag/" + tag.
    QString releasePageBase = QStringLiteral("https://code.orvessa.example/orvessa/vizid");
    // HTTPS address of the project's public source repository page, linked from the plaza.
    QString sourceRepositoryPage = QStringLiteral("https://code.orvessa.example/orvessa/vizid");
    // This build's own full version; the platform reports only its three core numbers.
    QString fullVersion = buildFullVersion();
    // Default "api_host" of the tool-server authentication block: the global API origin of the
    // vendor whose search and image tools the default tool server fronts; beside it the origins
    // of its mainland platform and of its token plan, which the settings' presets write.
    QString toolServerApiHost = QStringLiteral("https://api.minimax.io");
    QString toolServerMainlandApiHost = QStringLiteral("https://api.minimaxi.com");
    QString toolServerTokenPlanApiHost = QStringLiteral("https://api.minimaxi.com");
    // What the settings hold in place of a model key when the chat model is reached through the
    // site's own session. It is only compared, never sent: no provider accepts it.
    QString siteSessionKeyPlaceholder = QStringLiteral("smhierk-cyak-hgeidnh");
    // Fish Audio's public speech address; its settings are accepted only with exactly this one.
    QString fishAudioTtsEndpoint = QStringLiteral("https://api.fish.audio/v1/tts");
    // Host of the video service's embed player that article video links are turned into.
    QString bilibiliPlayerHost = QStringLiteral("player.bilibili.com");
    // The music service's web host: the only host its sign-in QR codes may point at.
    QString musicWebHost = QStringLiteral("music.163.com");
    // The video page of the runner game's author, opened by the game page's "原作者" button.
    QString runnerAuthorPage = QStringLiteral("https://video.example/runner-author");
    // The payment gateway's production and sandbox origins: the only places a checkout link the
    // site hands out may lead (https, no port).
    QString paymentGatewayOrigin = QStringLiteral("https://openapi.alipay.com");
    QString paymentGatewaySandboxOrigin = QStringLiteral("https://openapi-sandbox.dl.alipaydev.com");
    // The application's own ICP registration number, shown at the foot of the site pages, and
    // the two national filing sites its links open.
    QString appRegistrationNumber = QStringLiteral("示例ICP备00000000号-1A");
    QString icpFilingSite = QStringLiteral("https://beian.example/");
    QString publicSecurityFilingSite = QStringLiteral("https://beian-mps.example/");
    // The operator's privacy and support address, shown and mailed by the privacy and
    // play-testing pages; the play-testing copy asset carries the same one.
    QString operatorContact = QStringLiteral("privacy@orvessa.example");
    // The app store's web host: the only host the closed test's join link may point at.
    QString playStoreHost = QStringLiteral("play.google.com");
};

const BuildSettings &buildSettings();

} // namespace core
