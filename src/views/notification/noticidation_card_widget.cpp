#include "views/notification/noticidation_card_widget.h"

#include "platform/assets.h"
#include "utils/date.h"
#include "utils/text.h"
#include "views/notification/notification_list_model.h"
#include "views/widgets/app_font.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int maxContentLines = 3;
constexpr int paddingX = 20;
constexpr int paddingTop = 16;
constexpr int paddingBottom = 14;
constexpr int gapAfterName = 6;
constexpr int gapAfterContents = 4;
constexpr int badgeDiameter = 22;
constexpr int badgeInset = 16;  // from the card's right edge and its top
constexpr int gapBeforeBell = 4;
// A text seen once is rarely seen again after it has been replaced; past this many the cache
// starts over rather than growing for the whole session.
constexpr int lineCountCacheLimit = 50000;

const QColor textColour(0x22, 0x22, 0x22);
const QColor contentsColour(0x44, 0x44, 0x44);
const QColor timeColour(0x71, 0x71, 0x71);
const QColor separatorColour(0xEE, 0xEE, 0xEE);
const QColor hoverOverlay(0, 0, 0, 10);

const QFont& nameFont()
{
    static const QFont font = appFont(16, QFont::Medium);
    return font;
}

const QFont& contentsFont()
{
    static const QFont font = appFont(16, QFont::Normal);
    return font;
}

const QFont& timeFont()
{
    static const QFont font = appFont(14, QFont::Normal);
    return font;
}

const QFont& badgeFont()
{
    static const QFont font = appFont(14, QFont::Medium);
    return font;
}

// The list's own width: the card fills it, and the text wraps at it.
int cardWidth(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

int contentWidth(int width)
{
    return std::max(1, width - 2 * paddingX);
}

const NotificationModel* rowOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const NotificationListModel*>(index.model());
    if (!model)
        return nullptr;
    return model->rowAt(index.row()).get();
}

// What of a message three lines of `width` can show: no glyph of the card's font is narrower
// than this, so the characters past it could never be on the card. Laying out, measuring and
// keying the caches by this much keeps a card's cost from growing with the message's length.
constexpr int narrowestAdvance = 2;

QString cardText(const QString& contents, int width)
{
    return leadingText(contents, qsizetype(maxContentLines) * (width / narrowestAdvance + 1));
}

// A name shows on one line.
QString cardName(const QString& name, int width)
{
    return leadingText(name, width / narrowestAdvance + 1);
}

// Lines by a rough advance per character: Hangul and other wide letters take a full em, the
// rest about half. Only a stand-in until the text is laid out for real.
int estimatedLineCount(const QString& contents, int width)
{
    static const qreal wide = QFontMetricsF(contentsFont()).horizontalAdvance(QStringLiteral("가"));
    static const qreal narrow = QFontMetricsF(contentsFont()).averageCharWidth();
    int lines = 1;
    qreal line = 0;
    for (const QChar character : contents) {
        if (character == QLatin1Char('\n')) {
            ++lines;
            line = 0;
            continue;
        }
        line += character.unicode() >= 0x1100 ? wide : narrow;
        if (line > width) {
            ++lines;
            line = character.unicode() >= 0x1100 ? wide : narrow;
        }
    }
    return std::min(lines, maxContentLines);
}

// The measures that never change: the fonts are the card's own.
int heightFor(int contentLines)
{
    static const int fixedHeight = paddingTop + QFontMetrics(nameFont()).height() + gapAfterName + gapAfterContents
                                   + QFontMetrics(timeFont()).height() + paddingBottom;
    static const int lineSpacing = QFontMetrics(contentsFont()).lineSpacing();
    return fixedHeight + contentLines * lineSpacing;
}

QString contentsOf(const QModelIndex& index, int textWidth)
{
    const NotificationModel* row = rowOf(index);
    return row && row->lastChatContentDto ? cardText(row->lastChatContentDto->contents, textWidth) : QString();
}

}  // namespace

NoticidationCardWidget::NoticidationCardWidget(QObject* parent) : QStyledItemDelegate(parent)
{
    loadAssets();
    _mutedBell.load(QStringLiteral(":/assets/icons/bell_muted.svg"));
    // The card's measures are taken once, so the faces must be there before the first card.
    loadAppFonts();
}

QStringList NoticidationCardWidget::contentLines(const QString& contents, int width)
{
    // A chat message may hold its own line breaks; the layout keeps them as breaks.
    QString text = cardText(contents, width);
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(contentsFont());

    QTextLayout layout(text, contentsFont());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxContentLines - 1) {
            // The last line shown holds what is left, cut where it no longer fits.
            QString rest = text.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak >= 0)
                rest = rest.left(lineBreak).trimmed() + QChar(0x2026);
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        lines.append(shown);
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int NoticidationCardWidget::_lineCount(const QString& contents, int width) const
{
    if (width != _lineCountsWidth || _lineCounts.size() > lineCountCacheLimit) {
        _lineCounts.clear();
        _lineCountsWidth = width;
    }
    const auto known = _lineCounts.constFind(contents);
    if (known != _lineCounts.cend())
        return *known;
    const int count = static_cast<int>(contentLines(contents, width).size());
    _lineCounts.insert(contents, count);
    return count;
}

QSize NoticidationCardWidget::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = cardWidth(option);
    const int textWidth = contentWidth(width);
    return {width, heightFor(_lineCount(contentsOf(index, textWidth), textWidth))};
}

QSize NoticidationCardWidget::estimatedSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = cardWidth(option);
    const int textWidth = contentWidth(width);
    return {width, heightFor(estimatedLineCount(contentsOf(index, textWidth), textWidth))};
}

void NoticidationCardWidget::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const NotificationModel* row = rowOf(index);
    if (!row || !row->lastChatContentDto)
        return;
    const LastChatContentDto& message = *row->lastChatContentDto;
    const QRect card = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    painter->fillRect(card, row->unreadCount != 0 ? unreadBackground : QColor(Qt::white));
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(card, hoverOverlay);
    painter->fillRect(QRect(card.left(), card.bottom(), card.width(), 1), separatorColour);

    const int left = card.left() + paddingX;
    // The same width as the height was measured for, so both find the same lines.
    const int width = contentWidth(cardWidth(option));
    int top = card.top() + paddingTop;

    // The name leaves room for the badge beside it, and for the muted bell after it.
    const QFontMetrics nameMetrics(nameFont());
    const bool muted = index.data(NotificationListModel::mutedRole).toBool();
    int nameWidth = row->unreadCount > 0 ? width - badgeDiameter - 8 : width;
    if (muted)
        nameWidth = std::max(1, nameWidth - gapBeforeBell - mutedBellSize);
    const QString name = nameMetrics.elidedText(cardName(message.memberName, nameWidth), Qt::ElideRight, nameWidth);
    painter->setFont(nameFont());
    painter->setPen(textColour);
    painter->drawText(left, top + nameMetrics.ascent(), name);
    if (muted) {
        const int bellLeft = left + nameMetrics.horizontalAdvance(name) + gapBeforeBell;
        const int bellTop = top + (nameMetrics.height() - mutedBellSize) / 2;
        _mutedBell.render(painter, QRectF(bellLeft, bellTop, mutedBellSize, mutedBellSize));
    }
    top += nameMetrics.height() + gapAfterName;

    const QString contents = cardText(message.contents, width);
    const QFontMetrics contentsMetrics(contentsFont());
    painter->setFont(contentsFont());
    painter->setPen(contentsColour);
    for (const QString& line : contentLines(contents, width)) {
        painter->drawText(left, top + contentsMetrics.ascent(), line);
        top += contentsMetrics.lineSpacing();
    }

    const QFontMetrics timeMetrics(timeFont());
    painter->setFont(timeFont());
    painter->setPen(timeColour);
    const QRect timeLine(left, card.bottom() - paddingBottom - timeMetrics.height() + 1, width, timeMetrics.height());
    painter->drawText(timeLine, Qt::AlignRight | Qt::AlignVCenter, formatDate(message.createdAt));

    if (row->unreadCount > 0) {
        const QString count = QString::number(row->unreadCount);
        const QFontMetrics badgeMetrics(badgeFont());
        // A count too wide for the circle stretches it into a pill.
        const int badgeWidth = std::max(badgeDiameter, badgeMetrics.horizontalAdvance(count) + 12);
        const QRectF badge(card.right() - badgeInset - badgeWidth + 1, card.top() + badgeInset - 4, badgeWidth, badgeDiameter);
        painter->setPen(Qt::NoPen);
        painter->setBrush(badgeColour);
        painter->drawRoundedRect(badge, badgeDiameter / 2.0, badgeDiameter / 2.0);
        painter->setFont(badgeFont());
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, count);
    }

    // Inside the card, so neighbours and the list's edges never cut it.
    if (option.state & QStyle::State_HasFocus) {
        QPen ring(focusRingColour, focusRingWidth);
        ring.setJoinStyle(Qt::MiterJoin);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        const qreal inset = focusRingWidth / 2.0;
        painter->drawRect(QRectF(card).adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
}
