#pragma once

#include <QHash>
#include <QWidget>

class QMenu;
class QPushButton;
class QScrollArea;

namespace articles {

// The editor's toolbar: the three view chips, then one sideways-scrolling row of the format
// buttons, the content-block menu, the two embeds and the asset button. It only reports picks.
class EditorToolbar : public QWidget
{
    Q_OBJECT

public:
    // In order; each is also the action format() takes.
    static const QStringList &formatLabels();

    explicit EditorToolbar(QWidget *parent = nullptr);

    // "write", "split" or "preview".
    void setView(const QString &view);
    void setSaving(bool saving);
    // The asset button shows only while the asset library can be opened.
    void setAssetsAvailable(bool available);

    QPushButton *viewChip(const QString &view) const { return m_chips.value(view); }
    QPushButton *formatButton(const QString &label) const { return m_formats.value(label); }
    QPushButton *blocksButton() const { return m_blocks; }
    QMenu *blocksMenu() const { return m_blocksMenu; }
    QPushButton *mediaCardButton() const { return m_mediaCard; }
    QPushButton *iframeButton() const { return m_iframe; }
    QPushButton *assetButton() const { return m_asset; }
    QScrollArea *row() const { return m_row; }

signals:
    void viewPicked(const QString &view);
    void formatPicked(const QString &label);
    void snippetPicked(const QString &name);
    void embedPicked(bool iframe);
    void assetPicked();

private:
    QHash<QString, QPushButton *> m_chips;
    QHash<QString, QPushButton *> m_formats;
    QPushButton *m_blocks;
    QMenu *m_blocksMenu;
    QPushButton *m_mediaCard;
    QPushButton *m_iframe;
    QPushButton *m_asset;
    QScrollArea *m_row;
};

} // namespace articles
