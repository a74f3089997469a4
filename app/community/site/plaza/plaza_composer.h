#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace core {
class SiteCard;
}

namespace site_shell {
class SiteAvatar;
class SiteComposerField;
class SiteLabel;
}

namespace community {

// The plaza's message box: an invitation to sign in for visitors; for a signed-in user a field
// of at most 300 characters with a live counter, chips that insert a greeting label, a topic or
// a mention, and a send button (also Ctrl+Enter or Meta+Enter inside the box). It only edits
// its text; its owner sends it (submitRequested) and keeps the draft (textEdited).
class PlazaComposer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 300;

    explicit PlazaComposer(QWidget *parent = nullptr);

    void setIdentity(const QString &displayName, const QString &avatar, const QString &siteUrl);
    void setSignedIn(bool signedIn);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Replaces the text (a restored draft, say) without reporting it as an edit.
    void setText(const QString &text);
    QString text() const;

    // Not busy, something besides blanks, at most 300 UTF-16 units and no composition open.
    bool canSubmit() const;
    // Inserts text at the selection (or in front with prefix) unless that passes 300 units;
    // then selects select units ending suffix units before the inserted text's end.
    void insert(const QString &text, bool prefix = false, int select = 0, int suffix = 0);

    site_shell::SiteComposerField *field() const { return m_field; }
    // Puts the fixed texts in the current language again.
    void retranslate();
    // Colours of the current theme for what does not follow it by itself.
    void restyle();

signals:
    void submitRequested();
    void loginRequested();
    // The whole text after every change, typed or inserted.
    void textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSignedOut();
    QWidget *buildSignedIn();
    void refresh();
    void trySubmit();
    void placeSignedOut();

    QStackedWidget *m_stack = nullptr;
    // Signed out.
    QWidget *m_guestIcon = nullptr;
    site_shell::SiteLabel *m_guestTitle = nullptr;
    site_shell::SiteLabel *m_guestText = nullptr;
    QPushButton *m_loginButton = nullptr;
    QWidget *m_guestRow = nullptr;
    // Signed in.
    site_shell::SiteAvatar *m_avatar = nullptr;
    site_shell::SiteLabel *m_title = nullptr;
    site_shell::SiteLabel *m_subtitle = nullptr;
    site_shell::SiteLabel *m_label = nullptr;
    site_shell::SiteLabel *m_counter = nullptr;
    site_shell::SiteComposerField *m_field = nullptr;
    // Each insert chip with the catalogue key of the word it inserts.
    QList<std::pair<QPushButton *, QString>> m_chips;
    site_shell::SiteLabel *m_hint = nullptr;
    QPushButton *m_submit = nullptr;

    QString m_displayName;
    bool m_signedIn = false;
    bool m_busy = false;
    bool m_setting = false;
};

} // namespace community
