#pragma once

#include "articles/editor/editor_insertions.h"
#include "articles/editor/editor_preview_card.h"
#include "core/page_leave_guard.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace room_engine {
class RoomController;
}

namespace site_shell {
class ContentPageShell;
class SiteLabel;
}

namespace articles {

class EditorBodyField;
class EditorCoverCard;
class EditorSection;
class EditorToolbar;
class NativeArticleEditor;

// The screen of "/editor": a thin view over one NativeArticleEditor (the title, reading time,
// excerpt and body fields, the pickers and the cover bound to its fields), the Markdown toolbar,
// the assets of the asset library and a live preview rendered like the published article.
// Leaving with unsaved changes asks first and keeps them as the device draft.
class EditorPage final : public QWidget, public core::PageLeaveGuard
{
    Q_OBJECT

public:
    static constexpr int kPreviewDelayMs = 180;
    // Narrower windows write without the preview; a narrower body area stacks the preview.
    static constexpr int kSplitWidth = 760;

    struct Arguments
    {
        // "/editor" or "/editor?id=" and the percent-encoded id.
        QString route = QStringLiteral("/editor");
        std::function<void(const QString &path)> onNavigate;
    };

    EditorPage(room_engine::RoomController &controller, Arguments arguments, QWidget *parent = nullptr);
    ~EditorPage() override;

    NativeArticleEditor &editor() const { return *m_editor; }
    // Another route: the editor of the old one is dropped (without its device draft) for a new one.
    void setRoute(const QString &route);

    // "write", "split" or "preview": the one picked, else "split" in a window wider than 760.
    QString view() const;
    void chooseView(const QString &view);
    // Whether the body and the preview stand side by side now.
    bool sideBySide() const { return m_sideBySide; }

    void updatePreview(bool immediately = false);
    void format(const QString &label);
    void insert(const BodyInsertion &insertion);
    void insertBlock(const QString &prefix, const QString &placeholder);
    void insertSnippet(const QString &name);
    QCoro::Task<void> embed(bool iframe);
    QCoro::Task<void> pickAsset(bool cover = false);
    // Leaves for path, asking first when there are unsaved changes.
    QCoro::Task<void> go(QString path);
    bool isLeaving() const { return m_leaving; }
    bool canLeave() override;

    site_shell::ContentPageShell *shell() const { return m_shell; }
    EditorToolbar *toolbar() const { return m_toolbar; }
    EditorBodyField *bodyField() const { return m_body; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *readTimeField() const { return m_readTime; }
    QPlainTextEdit *excerptField() const { return m_excerpt; }
    QComboBox *categoryPicker() const { return m_category; }
    QComboBox *formatPicker() const { return m_format; }
    QComboBox *statusPicker() const { return m_status; }
    EditorCoverCard *coverCard() const { return m_cover; }
    EditorPreviewCard *previewCard() const { return m_preview; }
    EditorSection *infoSection() const { return m_info; }
    EditorSection *guideSection() const { return m_guide; }
    QWidget *signInCard() const { return m_signIn; }
    QWidget *form() const { return m_form; }
    site_shell::SiteLabel *countLine() const { return m_count; }
    QLabel *summaryNoticeLine() const { return m_summaryNotice; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *summarizeButton() const { return m_summarize; }
    QPushButton *saveDraftButton() const { return m_saveDraft; }
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *cancelButton() const { return m_cancel; }
    QTimer *previewTimer() const { return m_previewTimer; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeEditor(const QString &route);
    void releaseEditor(bool keepDraft);
    QWidget *buildBody();
    QWidget *buildForm();
    QWidget *buildBodyArea();
    QWidget *buildGuide();
    QWidget *buildButtons();
    void changed();
    void refresh();
    void placeBodyArea();
    void syncField(const char *key, const QString &text);
    void fieldEdited(const char *key, const QString &text);
    EditorPreviewValue previewValue() const;
    bool signedIn() const;
    QString bodyFormat() const;
    QCoro::Task<void> signIn();
    QCoro::Task<void> submit();
    QCoro::Task<void> discard();

    room_engine::RoomController &m_controller;
    Arguments m_arguments;
    std::unique_ptr<NativeArticleEditor> m_editor;
    std::optional<QString> m_chosenView;
    bool m_leaving = false;
    bool m_syncing = false;
    bool m_asking = false;
    bool m_sideBySide = false;
    // What the frame shows now, so that it rebuilds only on a change.
    std::optional<std::tuple<bool, QString, QString, bool>> m_shown;

    site_shell::ContentPageShell *m_shell = nullptr;
    EditorToolbar *m_toolbar = nullptr;
    site_shell::SiteLabel *m_heading = nullptr;
    QWidget *m_signIn = nullptr;
    QWidget *m_form = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_readTime = nullptr;
    QPlainTextEdit *m_excerpt = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_format = nullptr;
    QWidget *m_statusRow = nullptr;
    QComboBox *m_status = nullptr;
    EditorCoverCard *m_cover = nullptr;
    EditorSection *m_info = nullptr;
    EditorSection *m_guide = nullptr;
    QPushButton *m_summarize = nullptr;
    QLabel *m_summaryNotice = nullptr;
    QWidget *m_bodyArea = nullptr;
    QBoxLayout *m_bodyLayout = nullptr;
    EditorBodyField *m_body = nullptr;
    EditorPreviewCard *m_preview = nullptr;
    site_shell::SiteLabel *m_count = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_saveDraft = nullptr;
    QPushButton *m_discard = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_previewTimer = nullptr;
    std::optional<EditorPreviewValue> m_pendingPreview;
    QStringList m_shownCategories;
};

} // namespace articles
