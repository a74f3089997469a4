#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace site_shell {

class SiteGuideController;
class SiteListRow;
class SiteNotice;

// The guide's question field: Enter sends, Shift+Enter breaks the line; at most 800 characters.
class SiteGuideQuestionField : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 800;

    explicit SiteGuideQuestionField(QWidget *parent = nullptr);

signals:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void enforceLimit();
};

// The guide's help dialog: whether a model is connected, the help entries with the current
// page's first and, with a model, the conversation and the question field. Links open only
// site paths, through onLink (which closes the dialog first).
class SiteGuideDialog : public QDialog
{
    Q_OBJECT

public:
    using OnLink = std::function<void(const QString &path)>;

    static constexpr int kMaxWidth = 760;

    SiteGuideDialog(SiteGuideController *controller, OnLink onLink, QWidget *parent = nullptr);

    const QString &language() const { return m_language; }
    // Asks text, or the field's text when text is empty; nothing while busy or blank.
    void ask(const QString &text = {});

    SiteGuideQuestionField *questionField() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    // Present only in the states that show them.
    QWidget *questionArea() const { return m_composer; }
    QPushButton *setupButton() const { return m_setup; }
    QLabel *statusTitle() const { return m_statusTitle; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QLabel *errorLabel() const { return m_errorLabel; }
    const QList<SiteListRow *> &helpRows() const { return m_helpRows; }
    const QList<QPushButton *> &suggestionButtons() const { return m_suggestions; }
    const QList<SiteNotice *> &messageViews() const { return m_messageViews; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text(const char *key) const;
    QString pageLabelText() const;
    void rebuild();
    void refreshSend();
    void scrollToEnd();
    QCoro::Task<void> askAndFollow(QString question);

    QPointer<SiteGuideController> m_controller;
    OnLink m_onLink;
    QString m_language;
    core::Json m_copy;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QWidget *m_composer;
    SiteGuideQuestionField *m_field;
    QLabel *m_counter;
    QPushButton *m_send;
    QPointer<QPushButton> m_setup;
    QPointer<QLabel> m_statusTitle;
    QPointer<QLabel> m_pageLabel;
    QPointer<QLabel> m_errorLabel;
    QList<SiteListRow *> m_helpRows;
    QList<QPushButton *> m_suggestions;
    QList<SiteNotice *> m_messageViews;
    core::AliveGuard m_alive;
};

// Opens the guide dialog over the window of context for path and completes when it has
// closed; its links close it and then go to navigate. Closing stops the question under way.
QCoro::Task<void> showSiteGuide(QWidget *context, QString path, std::function<void(const QString &)> navigate,
                                SiteGuideController *controller);

} // namespace site_shell
