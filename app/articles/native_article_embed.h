#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace platform {
class WebView;
struct WebNavigation;
}

namespace articles {

// An embedded https page of an article (another service's player, say), shown in a web view only
// after the reader asks for it. The page never navigates away inside the client: a main-frame
// move to an https page opens the embed's own address outside instead.
class NativeArticleEmbed : public QWidget
{
    Q_OBJECT

public:
    NativeArticleEmbed(QString src, QString title, double height, std::function<void()> onOpen, QWidget *parent = nullptr);
    ~NativeArticleEmbed() override;

    const QString &src() const { return m_src; }
    // A new address returns to the card.
    void setSource(QString src, QString title, double height);

    bool activated() const { return m_activated; }
    bool loading() const { return m_loading; }
    const QString &errorText() const { return m_error; }
    platform::WebView *webView() const { return m_web.get(); }
    // The card's title: the frame's title, else the address's host.
    QString cardTitle() const;
    // Loads the embedded page (the card's load button; "重试" after a failure).
    void activate();
    // What the web view decides for a navigation, and for a permission request (always no).
    bool allowNavigation(const platform::WebNavigation &navigation);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {640, heightForWidth(640)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void releaseWebView();
    void refresh();
    void place();

    QString m_src;
    QString m_title;
    double m_height;
    std::function<void()> m_onOpen;
    bool m_activated = false;
    bool m_loading = false;
    bool m_initialLoaded = false;
    QString m_error;
    std::unique_ptr<platform::WebView> m_web;

    QLabel *m_cardTitle = nullptr;
    QLabel *m_cardError = nullptr;
    QPushButton *m_load = nullptr;
    QPushButton *m_openOutside = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_rowTitle = nullptr;
    QToolButton *m_rowOpen = nullptr;
};

// The one-frame page the web view loads for an embed.
QString articleEmbedPage(const QString &src, const QString &title);

} // namespace articles
