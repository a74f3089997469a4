#pragma once

#include "core/async.h"
#include "core/json.h"
#include "site_shell/site_image_loader.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLocale>
#include <QStyledItemDelegate>

#include <functional>
#include <limits>
#include <vector>

namespace community {

class ChatroomSession;

// The session's messages as rows, oldest first. sync() moves the rows to the session's store
// with row insertions, removals and changes, never a reset, so a view keeps its place.
class ChatroomTimelineModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, RevisionRole };

    explicit ChatroomTimelineModel(const ChatroomSession &session, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Editable only so that a view opens the read-only text a body can be selected in.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void sync();
    const core::Json &message(int row) const;
    qint64 idAt(int row) const { return m_ids[size_t(row)]; }
    int rowOf(qint64 id) const;
    // The message has an integer "createdAt" and the one above it has none or another local day.
    bool showsDateLine(int row) const;

private:
    // Local calendar days of instants. A view asks for every row's date line on each layout, and
    // each time-zone conversion can re-read the zone file, so rows keep the day worked out when
    // they are synced and instants within the last day seen share its answer.
    class LocalDays
    {
    public:
        static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
        // The Julian day of the message's integer "createdAt" in local time; kNone without one.
        qint64 dayOf(const core::Json &message);

    private:
        qint64 m_start = 0;
        qint64 m_end = 0;
        qint64 m_day = kNone;
    };

    const ChatroomSession &m_session;
    std::vector<qint64> m_ids;
    // Beside m_ids, row for row.
    std::vector<qint64> m_days;
    QHash<qint64, quint64> m_revisions;
    LocalDays m_localDays;
};

// Paints one message: date line, avatar, header, quote, body, companion status and the actions
// button; heights are cached per message revision and width.
class ChatroomMessageDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    struct Look
    {
        QString language;
        // The entries of a message's actions menu ("" none).
        std::function<QStringList(const core::Json &)> actionKinds;
    };

    explicit ChatroomMessageDelegate(Look look, QObject *parent = nullptr);
    void setLook(Look look);
    // Where members' pictures come from: relative addresses resolve against siteUrl, and headers
    // (the site's cookie) go only to its origin. A change forgets the pictures held.
    void setAvatarSource(const QString &siteUrl, const site_shell::HeaderList &headers);
    // Tests give a loader of their own; the shared one otherwise.
    void setAvatarLoader(site_shell::SiteImageLoader *loader) { m_loader = loader; }
    // The picture held for an avatar address (null while none arrived or it failed).
    QImage avatarPicture(const QString &address) const { return m_avatars.value(address); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The "editor" is a read-only text over the body, for selecting and copying.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the actions button of a row drawn in rect sits.
    static QRect actionsRect(const QRect &rect, bool dateLine);
    static QString timeText(const QString &language, qint64 milliseconds);
    static QString dateText(const QString &language, qint64 milliseconds);

signals:
    void actionsRequested(qint64 messageId, QPoint globalPosition);
    // A press in a message's body: the view opens the selectable text there.
    void bodyPressed(const QModelIndex &index);
    // A member's picture arrived: rows showing it need painting again.
    void avatarArrived();

private:
    struct Layout;
    Layout layout(const core::Json &message, bool dateLine, int width, const QFont &font) const;
    // The picture for a member's avatar address, starting its download the first time.
    QImage avatarFor(const QString &address, qreal ratio) const;
    QCoro::Task<void> downloadAvatar(QString address, QUrl url, QString siteOrigin, QSize bound, qreal ratio);

    Look m_look;
    struct Cached
    {
        quint64 revision;
        int width;
        bool dateLine;
        int height;
    };
    mutable QHash<qint64, Cached> m_heights;

    QString m_siteUrl;
    site_shell::HeaderList m_headers;
    site_shell::SiteImageLoader *m_loader = nullptr;
    // Decoded pictures by address; an address is fetched once (a failure stays a null picture).
    mutable QHash<QString, QImage> m_avatars;
    mutable int m_avatarGeneration = 0;
    core::AliveGuard m_alive;
};

} // namespace community
