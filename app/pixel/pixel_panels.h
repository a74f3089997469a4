#pragma once

#include "pixel/pixel_sheets.h"
#include "pixel/pixel_snapshot.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pixel {

class PixelPage;

// The colour and settings panel: palette swatches, custom colour, brush size, pressure and
// smoothing, canvas size, background and the drawing file. Follows the document by itself.
class PixelControlsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PixelControlsPanel(PixelPage &page, QWidget *parent = nullptr);
    void refresh();

private:
    void rebuildSwatches();

    PixelPage &m_page;
    QWidget *m_swatches = nullptr;
    QComboBox *m_brush = nullptr;
    QPushButton *m_pressure = nullptr;
    QPushButton *m_smoothing = nullptr;
    QComboBox *m_size = nullptr;
    QLabel *m_hint = nullptr;
    // What the swatches show, to rebuild them only when it changes.
    QString m_shownPalette;
};

// The work's name, description and publishing.
class PixelDetailsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PixelDetailsPanel(PixelPage &page, QWidget *parent = nullptr);
    void refresh();

private:
    PixelPage &m_page;
    QLabel *m_heading = nullptr;
    QPushButton *m_publish = nullptr;
    QPushButton *m_saveAsNew = nullptr;
};

// The file actions, the sample, clearing and the notes.
class PixelFilesPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PixelFilesPanel(PixelPage &page, QWidget *parent = nullptr);
    void refresh();

private:
    PixelPage &m_page;
    QPushButton *m_redo = nullptr;
};

// Notes kept for as long as the page is open.
class PixelNotesPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PixelNotesPanel(PixelPage &page, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    void add();

private:
    void rebuild();

    PixelPage &m_page;
    QVBoxLayout *m_list = nullptr;
    QLineEdit *m_field = nullptr;
};

// Choose the size of a new, blank canvas; the choice lands in choice.
class PixelNewCanvasDialog : public PixelCardDialog
{
    Q_OBJECT

public:
    PixelNewCanvasDialog(PixelPage &page, std::shared_ptr<CanvasSize> choice);
};

// Type a colour; the text lands in input when "添加" closes it.
class PixelColourDialog : public PixelCardDialog
{
    Q_OBJECT

public:
    PixelColourDialog(PixelPage &page, std::shared_ptr<QString> input);
};

// A question with a cancel and a confirming action.
class PixelConfirmDialog : public PixelCardDialog
{
    Q_OBJECT

public:
    PixelConfirmDialog(PixelPage &page, const QString &title, const QString &text, const QString &cancel,
                       const QString &confirm);
};

} // namespace pixel
