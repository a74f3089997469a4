/*
 * Offers edit, regenerate and share for one turn of the chat. The constructor builds the three
 * buttons and a selector on the controller's changed signal; select() condenses the controller's
 * state into a small Record, and apply() turns that Record and the stored turn into visible and
 * enabled buttons. The turn is a copy made at construction, so only the Record follows the
 * controller. Colours are handled apart from this, by applyColours() at construction and on
 * palette changes.
 */
#include "room_screens/chat/room_turn_actions.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/widget_sheet.h"
#include "room_engine/room_controller.h"
#include "room_screens/actions/room_edit_dialog.h"
#include "room_screens/actions/room_share_dialog.h"
#include "room_screens/base/room_screens_common.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace room_screens {

namespace {

QPushButton *actionButton(const QString &label, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(core::siteTranslate(parent, label), parent);
    button->setObjectName(name);
    button->setProperty("siteVariant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    // Starting from the button's own font changes the size alone and keeps family and weight.
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    return button;
}

} // namespace

RoomTurnActions::RoomTurnActions(room_engine::RoomController &controller, core::ChatTurn turn, bool mobile, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_turn(std::move(turn)), m_mobile(mobile)
{
    setObjectName(QStringLiteral("room-turn-actions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The stretch comes first and takes the spare width, which pushes the buttons to the end of
    // the row.
    row->addStretch(1);
    m_edit = actionButton(QStringLiteral("编辑"), QStringLiteral("room-turn-edit"), this);
    m_regenerate = actionButton(QStringLiteral("重新生成"), QStringLiteral("room-turn-regenerate"), this);
    m_share = actionButton(QStringLiteral("分享"), QStringLiteral("room-turn-share"), this);
    for (QPushButton *button : {m_edit, m_regenerate, m_share})
        row->addWidget(button);
    applyColours();

    room_engine::RoomController *room = &m_controller;
    // The slots capture this copy of the turn and a plain pointer to the room, so the regenerate
    // slot needs nothing from this widget.
    const core::ChatTurn shown = m_turn;
    connect(m_edit, &QPushButton::clicked, this, [this, room, shown] { runFromView(editRoomTurn(window(), *room, shown)); });
    connect(m_regenerate, &QPushButton::clicked, this, [room, shown] {
        // A turn without a question can be generated again too: the text is then empty and the
        // second argument true.
        runFromView(room->send(shown.user(), shown.user().isEmpty(), shown));
    });
    connect(m_share, &QPushButton::clicked, this, [this, room, shown] { runFromView(shareRoomTurn(window(), *room, shown)); });

    // apply() reads the record and sets all three buttons, so the buttons and the selector have to
    // exist before its first call below.
    m_record = std::make_unique<RoomSelector<Record>>(this, &m_controller, &room_engine::RoomController::changed,
                                                      [this] { return select(); }, [this] { apply(); });
    apply();
}

RoomTurnActions::~RoomTurnActions() = default;

// Looks for user.files in the stored details and checks the type at each level, so details that
// are missing or shaped differently give false. An empty files array gives false as well; one
// entry of whatever kind gives true.
bool RoomTurnActions::hasAttachedFiles(const core::ChatTurn &turn)
{
    const std::optional<core::Json> &details = turn.deepseek();
    if (!details || !details->is_object())
        return false;
    const auto user = details->find("user");
    if (user == details->end() || !user->is_object())
        return false;
    const auto files = user->find("files");
    return files != user->end() && files->is_array() && !files->empty();
}

RoomTurnActions::Record RoomTurnActions::select() const
{
    Record record;
    record.canSend = m_controller.canSend();
    record.shared = m_controller.isSharedTurn(m_turn);
    const QList<core::ChatTurn> &turns = m_controller.visibleTurns();
    // Without visible turns lastId stays empty and equals no turn's id, so apply() offers neither
    // edit nor regenerate.
    if (!turns.isEmpty())
        record.lastId = turns.last().id();
    return record;
}

void RoomTurnActions::applyColours()
{
    if (!m_mobile)
        return;
    // The theme's text buttons are accent words on nothing: over the stage's picture they fade
    // into it. On the glass the accent reads in either theme, the muted ink while disabled.
    const core::RoomStyle look(this);
    // HexArgb keeps the alpha of the glass colour, which a plain name() would drop, leaving the
    // buttons opaque.
    const QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                         " padding: 3px 10px; min-height: 18px; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(look.glass().name(QColor::HexArgb), look.accent().name(), look.palette().muted().name());
    for (QPushButton *button : {m_edit, m_regenerate, m_share}) {
        core::setStyleSheetIfChanged(button, sheet);
    }
}

void RoomTurnActions::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The sheet holds fixed colour values, so it has to be written again when the theme changes
    // the palette.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Regenerate does without a question, edit and share need one. A finished last turn with an empty
// question therefore shows regenerate alone, and an older turn with a question shows share alone.
// A shared turn, a picture or attached files hide all three. Whether the room can send changes
// only the enabled state, so the row does not jump while a reply runs.
void RoomTurnActions::apply()
{
    const Record &record = m_record->value();
    const bool plain = !record.shared && !m_turn.image() && !hasAttachedFiles(m_turn);
    const bool last = record.lastId == m_turn.id();
    const bool hasQuestion = !m_turn.user().isEmpty();
    m_edit->setVisible(plain && !m_turn.isPending() && last && hasQuestion);
    m_regenerate->setVisible(plain && !m_turn.isPending() && last);
    m_share->setVisible(plain && hasQuestion);
    for (QPushButton *button : {m_edit, m_regenerate, m_share})
        button->setEnabled(record.canSend);
    updateGeometry();
}

} // namespace room_screens

#include "moc_room_turn_actions.cpp"
