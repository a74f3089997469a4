#pragma once

#include "site_shell/site_label.h"
#include "site_shell/vertical_stack.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace core {
class FlowLayout;
}

namespace site_pages {

// A paragraph the reader can select and copy.
site_shell::SiteLabel *pageParagraph(const QString &text, site_shell::SiteLabel::Tone tone = site_shell::SiteLabel::Tone::Ink);
// A heading of a block inside a section.
site_shell::SiteLabel *pageHeading(const QString &text, bool translate = false, qreal size = 17);

using site_shell::vcolumn;
using site_shell::vstack;

// A widget holding a wrapping row (the layout is returned through row).
QWidget *wrapRow(core::FlowLayout **row, int spacing = 8);


// A block that opens and closes under a title, closed at first; the body is made when it first
// opens, so a folded block costs nothing until it is read.
class FoldedBlock : public QWidget
{
    Q_OBJECT

public:
    FoldedBlock(const QString &title, std::function<QWidget *()> body, bool translate = true, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QAbstractButton *header() const { return m_header; }
    // Null until the block first opens.
    QWidget *body() const { return m_body; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_title;
    bool m_translate;
    std::function<QWidget *()> m_make;
    QAbstractButton *m_header;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    bool m_open = false;
};

} // namespace site_pages
