/*
 * Declares the header card, which keeps references to its child widgets so that one method can
 * refill them and another can rearrange them without building them again.
 */
#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace site_shell {
class NativeUserLevelBadge;
class SiteAvatar;
class SiteLabel;
}

namespace core {
class SiteCard;
}

namespace account {

class UserCenterPageState;

// The card above the centre's panels: the avatar with its upload, the name and level, the bio,
// three figures and the shortcuts.
class UserCenterHero : public QWidget
{
    Q_OBJECT

public:
    // Ordered by growing width; layoutFor chooses among them.
    enum class Layout { Compact, Medium, Wide };

    explicit UserCenterHero(UserCenterPageState &state, QWidget *parent = nullptr);

    // Static and free of widget state, so the limits can be tried with plain numbers.
    static Layout layoutFor(int width, double textScale);
    Layout layoutMode() const { return m_layout; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void arrange();

    // Not owned; it must live longer than this widget.
    UserCenterPageState &m_state;
    Layout m_layout = Layout::Wide;
    // False until the first arrangement, which tells the default value of m_layout from one that
    // was really applied.
    bool m_arranged = false;
    core::SiteCard *m_card = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_avatarButton = nullptr;
    site_shell::SiteAvatar *m_avatar = nullptr;
    QWidget *m_texts = nullptr;
    site_shell::SiteLabel *m_caption = nullptr;
    QLabel *m_name = nullptr;
    QPushButton *m_levelButton = nullptr;
    site_shell::NativeUserLevelBadge *m_level = nullptr;
    site_shell::SiteLabel *m_bio = nullptr;
    QWidget *m_statistics = nullptr;
    // Caption and value of each figure, in the order in which refresh indexes them.
    QList<QPair<site_shell::SiteLabel *, QLabel *>> m_figures;
    QWidget *m_actions = nullptr;
    QPushButton *m_publicProfile = nullptr;
    QPushButton *m_newPost = nullptr;
    QPushButton *m_refresh = nullptr;
};

} // namespace account
