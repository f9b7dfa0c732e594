#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/board.hpp"
#include "ui/cards/image_scaler.hpp"
#include "ui/cards/media_pictures.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/note/note_editor.hpp"
#include "velto_present/document/destination.hpp"

namespace oskel {

class NoteBodyView;
struct NoteLook;

/// Content insets and sizes of a card's box, in card units.
inline constexpr double kPlainInsetLeft = 14, kPlainInsetTop = 10, kPlainInsetRight = 12, kPlainInsetBottom = 12;
inline constexpr double kBoardInset = 8;
inline constexpr double kHeaderHeight = 24;
/// The gap between a note's header and its body.
inline constexpr double kNoteBodyGap = 10;
inline constexpr double kResizeGrip = 26;
inline constexpr double kResizeGripMargin = 5;
inline constexpr double kRollButton = 24;
inline constexpr double kChecklistRow = 31;
/// How far a card's paint reaches outside its box, in board units (its shadow, below).
double cardPaintReach();
/// How far around its ink a sketch takes the pointer.
inline constexpr double kInkReach = 6;
/// The header's kind icon or mark, and the gap between it and the title.
inline constexpr double kHeaderMark = 15, kHeaderMarkGap = 7;
/// The in-place title field's height where it stands outside a header.
inline constexpr double kTitleFieldHeight = kHeaderHeight;
/// Space around an ink card's title field, and around a shape card's.
inline constexpr double kInkFieldMargin = 6, kShapeFieldMargin = 16;
/// The contact's in-place field: the gap below the header, its padding, text size and line height.
inline constexpr double kInPlaceFieldGap = 8, kInPlaceFieldPadding = 8, kInPlaceFieldText = 14, kInPlaceLineHeight = 1.4;

/// Which part of a card a point falls on.
enum class CardHit { none, body, rollButton, resizeGrip, taskCheckbox, completedFold };

/// How one card is drawn.
struct CardPaintState {
    bool selected = false;
    bool resizable = true;
    bool showsCompleted = false;
    /// A task's items ticked a moment ago, still drawn in their open rows so that the rows below do not
    /// move under the pointer; they go into the fold when this no longer names them.
    std::vector<std::size_t> tickedInPlace;
    /// Edited in place: the fields laid over the card take the place of its title (and a contact's details).
    bool editing = false;
    /// How far an applet's icon has turned, in degrees.
    double turn = 0;
    /// The zoom is moving: a card kept at a zoom near this one is drawn from its image, scaled, until
    /// the zoom stands still again.
    bool zooming = false;
    /// The part of the card (in its own units) that the target shows; none for all of it. A card too
    /// large to be kept whole is kept for this part and some room around it.
    std::optional<QRectF> visible;
    const ThemeColors* theme = &OskelTheme::light();
    /// Drawn again into a part of the last frame's picture: as that frame drew it, from what it kept then,
    /// and nothing kept changes.
    bool again = false;
};

/// An applet's icon turns once, at constant speed, when its body is first shown.
inline constexpr std::int64_t kAppletTurnMs = 2000;
/// The icon's turn in degrees `elapsed` milliseconds after its body was first shown; 0 once it is done.
double appletTurnAt(std::int64_t elapsed);

QString kindLabel(CardKind kind);
/// The text beside the title: done/all for tasks, the card count for nested boards.
std::optional<QString> cardSummary(const OskelCard& card);
/// The figure beside a contact field's value.
enum class ContactIcon { envelope, telephone, globe, mapPin, briefcase, badge };
ContactIcon contactIconFor(std::string_view key);
/// Draws a contact field's figure in a square box.
void paintContactIcon(QPainter& p, ContactIcon icon, QRectF box, QColor color);
/// The text wrapped to `width` in at most `maxLines` lines, the last one cut with an ellipsis when more
/// would follow; the lines are joined by line feeds.
QString clampLines(const QString& text, const QFont& font, double width, int maxLines);

/// The contact fields read from "key: value" lines; later keys win and keep the first place.
OrderedMap<std::string> parseContactLines(const std::string& text);
/// The in-place field's first text: one "key: value" line per contact key, an empty value when missing,
/// then a line for each other field the editor can show, in the card's order.
QString contactEditorText(const OskelCard& card);
/// Whether a field can stand in the editor's text and be read back as it is.
bool editorShows(const std::string& key, const std::string& value);
/// The card's fields after an edit of the editor's text: what the text says, then the fields that
/// the editor could not show, kept as they were.
OrderedMap<std::string> contactFieldsFromEditor(const OskelCard& card, const std::string& text);
/// The contact's fields as ordered pairs, with `parseContactLines`' rule for repeated keys.
std::vector<std::pair<std::string, std::string>> contactPairs(const std::string& text);

/// Draws a laid-out text as QTextLayout::draw does; glyphs too large for the toolkit's glyph cache are
/// filled one by one, which is much faster than its own filling of whole runs.
void drawTextLayout(QPainter& p, const QTextLayout& layout, QPointF at);

/// Draws cards of every kind in card units, with natural heights and hit tests.
/// While the zoom moves, a frame's time for drawing cards into new pictures.
inline constexpr std::int64_t kZoomKeepBudgetMs = 1;

class CardPainter {
public:
    CardPainter();
    ~CardPainter();
    // What it keeps refers to its own fonts.
    CardPainter(const CardPainter&) = delete;
    CardPainter& operator=(const CardPainter&) = delete;

    /// Height a flowing card needs at `width` with nothing cut off.
    double naturalHeight(const OskelCard& card, double width, bool showsCompleted = false) const;
    /// Hit test of a point in the card's own units (origin at its top left).
    CardHit hit(const OskelCard& card, QPointF local, const CardPaintState& state) const;
    /// The index in the card's full item list of the task checkbox under a point (card units); none
    /// elsewhere and while the card is edited.
    std::optional<std::size_t> taskItemAt(const OskelCard& card, QPointF local, const CardPaintState& state) const;
    /// Paints the card with its top left at the painter's origin.
    void paint(QPainter& painter, const OskelCard& card, const CardPaintState& state) const;
    /// The card as a coloured box only, for zooms where its text cannot be read.
    void paintOutline(QPainter& painter, const OskelCard& card, const CardPaintState& state) const;

    const QFont& bodyFont() const { return _body; }
    const QFont& titleFont() const { return _title; }
    /// Where the in-place title field stands while the card is edited, in the card's own units; none for
    /// a card that has no title field (an open applet).
    std::optional<QRectF> titleRect(const OskelCard& card) const;
    /// Whether a point (the ink card's own units) lies on one of its strokes or within `kInkReach` of it.
    static bool inkNear(const OskelCard& card, QPointF local);
    /// Where the resize grip stands in this state, in the card's own units; none when it is not shown.
    static std::optional<QRectF> gripRect(const OskelCard& card, const CardPaintState& state);
    /// Where the in-place multi-line field stands while the card is edited (an open contact); none otherwise.
    std::optional<QRectF> inPlaceFieldRect(const OskelCard& card) const;
    /// Where the checklist editor of an open task card stands while it is edited: below the progress bar,
    /// in the card's own units; none for other cards.
    static std::optional<QRectF> checklistRect(const OskelCard& card);
    /// Where an open note's body stands, below its header, in the card's own units; none for other cards.
    static std::optional<QRectF> noteBodyRect(const OskelCard& card);
    /// Where a link of an open note's drawn body under `local` (card units) leads; none off a link and
    /// while the note is edited. The body is laid out as a painter with `imageFor` draws it, its
    /// pictures in their places.
    static std::optional<present::Destination> noteLinkAt(const OskelCard& card, QPointF local, const CardPaintState& state,
                                                          const ImageFor& imageFor = {});
    /// Whether the drawn body of an open note has a link or a contents line to tap under `local` (card
    /// units), as last painted; never while the note is edited.
    bool noteTappableAt(const OskelCard& card, QPointF local, const CardPaintState& state) const;

    /// What a media card's body shows of its picture as last drawn; pending until it is drawn.
    MediaPictures::State mediaState(const OskelCard& card) const;
    /// Where notes' and media cards' pictures load from; without it they draw as pictures that cannot be shown.
    void setImageFor(ImageFor imageFor);
    const ImageFor& imageFor() const { return _imageFor; }
    /// Called with a card's id when a picture of its note has finished loading (with bytes or
    /// without): what was kept of the card is let go, and the card's area is to be painted again.
    void setPictureArrived(std::function<void(const std::string& cardId)> arrived) { _pictureArrived = std::move(arrived); }

    /// Draws text in a box as QPainter::drawText does, elided to `elide` when that is set, from a layout
    /// kept across frames.
    void drawText(QPainter& p, QRectF box, int flags, const QString& text, const QFont& font,
                  std::optional<double> elide = std::nullopt) const;
    /// Starts a frame: what was kept of cards that the last frame did not draw is let go.
    void beginFrame() const;
    /// How many cards are kept as images.
    std::size_t keptCards() const;
    /// Whether this frame drew a card from an image kept at another zoom: a frame at the zoom where it
    /// stands still draws it afresh.
    bool drewScaled() const { return _drewScaled; }
    /// How many texts this frame drew over kept images.
    std::size_t textsDrawnOverKept() const { return _textsOverKept; }
    /// While the zoom moves, how long one frame may spend drawing cards into new pictures (the first such card
    /// of a frame is always drawn); the others are drawn from pictures kept at other zooms, or as outlines,
    /// until later frames reach them.
    void setZoomKeepBudget(std::int64_t ms) { _zoomKeepBudgetMs = ms; }
    /// At rest: makes the pictures of the cards drawn directly where a zoom came to rest, then the zoom
    /// pictures of the cards kept with their text apart, ready for a zoom gesture, for about `ms`
    /// milliseconds (at least one picture); true while some are left to make.
    bool prepareZoomImages(std::int64_t ms) const;
    /// While the zoom moves but the last frame's transform holds (the gesture paused, its rest not yet
    /// due): makes, for about `ms` milliseconds (at least one picture), the pictures the view at rest would
    /// keep of the cards that frame drew, at its transform; true while some are left to make. The frame
    /// at rest draws those cards from them, as its next frame would.
    bool prepareRestImages(std::int64_t ms) const;
    /// How many cards the last frame drew from pictures made by `prepareRestImages`.
    std::size_t drawnFromRestImages() const { return _fromAhead; }
    /// How many cards this frame drew as outlines while the zoom moved, since no picture of them could be
    /// made in time.
    std::size_t outlinedWhileZooming() const { return _outlined; }

    /// Text laid out once and drawn at any zoom (defined with the painter).
    struct LaidText;

private:
    /// Text drawn over a kept card, in the card's own units.
    struct KeptText {
        std::shared_ptr<const LaidText> text;
        /// The box of box text; where flow text starts.
        QRectF box;
        /// The box text's flags; -1 for flow text.
        int flags = -1;
        QPen pen;
    };
    /// Everything of a card below its text, its shadow included (and its border too when no text comes near it), drawn once
    /// into an image and kept while the card looks the same and its selection, the theme and the device
    /// transform stay. Text too large for the toolkit's glyph cache is drawn into the image too. While
    /// the zoom moves, the image stands in for the card at zooms near the one it was drawn at.
    struct KeptCard {
        std::optional<OskelCard> card;
        bool selected = false;
        bool showsCompleted = false;
        std::vector<std::size_t> tickedInPlace;
        bool editing = false;
        QRgb surface = 0, text = 0, hint = 0, divider = 0;
        bool dark = false;
        /// From the card's units to device pixels, relative to the top left of the card's whole reach.
        QTransform placed;
        /// The part of the whole reach the image holds, in the same pixels.
        QRect crop;
        QImage image;
        std::vector<KeptText> texts;
        /// The state it was drawn in, for its zoom picture.
        CardPaintState look;
        /// Drawn directly where a zoom came to rest: its picture at this transform, drawn with these
        /// hints, is still to make.
        bool restDue = false;
        QPainter::RenderHints hints;
        /// The border is in the image: no text comes near it.
        bool border = false;
        /// Kept while zooming, its text drawn into the image: not what the view at rest shows.
        bool textInside = false;
        /// While zooming: the image with its text and border drawn in at the zoom it was kept at, and
        /// its runs of equal rows. Scaled, it spares laying out glyphs at every new zoom.
        QImage zoomImage;
        std::vector<std::int32_t> zoomRows;
        std::uint64_t frame = 0;
        /// How the frame `frame` drew the card: a part of that frame drawn again draws it the same way.
        enum class Drawn : std::uint8_t { directly, image, zoomImage, scaledImage, outline } drawn = Drawn::directly;
        /// The same card in the same state and theme, at any transform.
        bool sameLook(const KeptCard& other) const;
    };
    /// Whether two cards draw the same, wherever they stand.
    static bool sameLooks(const OskelCard& a, const OskelCard& b);
    static QPainterPath contentClip(const OskelCard& card);
    /// A one-pixel outline of the box (card units) in device pixels, as a cosmetic pen draws it.
    static void paintHairline(QPainter& p, QRectF box, QColor color);
    /// The box with its shadow.
    static void paintBox(QPainter& p, const OskelCard& card, bool selected, QColor color, const ThemeColors& theme);
    static void paintShadow(QPainter& p, const OskelCard& card, bool selected, const ThemeColors& theme);
    /// The box, the header and the body.
    void paintUnder(QPainter& p, const OskelCard& card, const CardPaintState& state) const;
    /// The border and the resize grip, as asked.
    void paintOver(QPainter& p, const OskelCard& card, const CardPaintState& state, bool border, bool grips) const;
    /// Whether every text stays well inside the card's border (in card units; `scale` device pixels each).
    static bool textClearOfBorder(const OskelCard& card, const std::vector<KeptText>& texts, double scale);
    /// Draws the card from what was kept of it; false when it must be drawn directly.
    bool paintKept(QPainter& p, const OskelCard& card, const CardPaintState& state) const;
    /// Draws the card again as the last frame drew it (`Drawn`); false where that frame drew it directly.
    bool paintAgain(QPainter& p, const OskelCard& card, const CardPaintState& state, const QTransform& rest,
                    QPoint pixels) const;
    /// The kept image at its transform (`rest` undoes the painter's own), with what goes over it.
    void drawKeptAt(QPainter& p, const OskelCard& card, const CardPaintState& state, const KeptCard& kept,
                    const QTransform& rest, QPoint pixels) const;
    /// A picture kept at another zoom, scaled, with what goes over it: the zoom picture, or the one kept at rest.
    void drawScaled(QPainter& p, const OskelCard& card, const CardPaintState& state, const KeptCard& kept,
                    bool zoomImage) const;
    /// In a zoom frame: notes the picture the view at rest would keep of the card at this frame's transform.
    void noteRestImage(const KeptCard& key, const CardPaintState& state, QPainter::RenderHints hints) const;
    /// In a frame at rest: takes the picture made ahead for the card, if one was made, in place of what was kept.
    bool takeRestImage(KeptCard& kept, const OskelCard& card) const;
    /// Draws one of the card's images (at the transform `kept.placed` gave it) under the painter's transform.
    void drawKeptImage(QPainter& p, const KeptCard& kept, const QImage& image, const std::vector<std::int32_t>* rows) const;
    /// Draws the card into `kept.image` at `kept.placed`, its text apart unless `textInside`.
    void makeKeptImage(KeptCard& kept, const OskelCard& card, const CardPaintState& state, QPainter::RenderHints hints,
                       bool textInside) const;
    /// The kept card's picture for zoom frames: its image with the text (and the border over it) in.
    void makeZoomImage(KeptCard& kept, const OskelCard& card, const CardPaintState& state) const;
    void drawKeptTexts(QPainter& p, const OskelCard& card, const KeptCard& kept) const;
    /// Draws what goes over a kept card's image: its small text, its border unless kept, its grip.
    void paintOverKept(QPainter& p, const OskelCard& card, const CardPaintState& state, const KeptCard& kept) const;

    /// Wrapped paragraphs in lines of `lineHeight` (the font's height when 0), kept across frames.
    std::shared_ptr<const LaidText> flowText(const QString& text, const QFont& font, double width,
                                             double lineHeight) const;
    /// Text for a box, laid out as the painter's own box text is, elided to `elide` when that is set.
    std::shared_ptr<const LaidText> boxText(const QString& text, const QFont& font, QSizeF box, int flags,
                                            std::optional<double> elide = std::nullopt) const;
    static void drawBoxText(QPainter& p, const LaidText& text, QRectF box, int flags);
    /// Where box text stands, before any clipping to its box.
    static QRectF boxTextBounds(const LaidText& text, QRectF box, int flags);
    /// One line cut with an ellipsis to the box's width, aligned in the box and centred vertically.
    void drawElided(QPainter& p, const QString& text, const QFont& font, QRectF box, Qt::Alignment align) const;
    void drawFlowText(QPainter& p, const std::shared_ptr<const LaidText>& text, QPointF at) const;
    double textHeight(const QString& text, const QFont& font, double width, double lineHeight = 0) const;
    /// The header row; while editing without the title text, which the title field takes.
    void paintHeader(QPainter& p, const OskelCard& card, QRectF row, QColor color, bool editing) const;
    /// Where the header row's title text stands: past the mark, before the summary and the roll button.
    QRectF headerTitleBox(const OskelCard& card, QRectF row) const;
    /// A nested board's centred column: the tile, the title (or its field while editing) and the count.
    struct BoardColumn {
        QRectF tile, title, count;
    };
    BoardColumn boardColumn(const OskelCard& card, bool editing) const;
    /// A task body's rows as drawn: each shown item's index, the top of its row and the row's height,
    /// then the completed fold's row when one is shown.
    struct TaskRow {
        std::size_t index;
        double top, height;
    };
    struct TaskRows {
        std::vector<TaskRow> items;
        std::optional<QRectF> fold;
        /// The items under the fold.
        int folded = 0;
    };
    TaskRows taskRows(const OskelCard& card, QRectF area, bool showsCompleted,
                      const std::vector<std::size_t>& tickedInPlace = {}) const;
    /// Where a task card's body stands (below its header), in card units.
    static QRectF taskArea(const OskelCard& card);
    /// Whether the card shows a header row in this state.
    static bool showsHeader(const OskelCard& card, bool editing);
    void paintBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    /// Each kind's body, below its header where it has one.
    void paintNoteBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintTaskBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintMediaBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintInkBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintBoardBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintShapeBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintContactBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintAppletBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    /// The natural heights of the flowing kinds; `inner` is the width inside the insets.
    double noteHeight(const OskelCard& card, double inner) const;
    double taskHeight(const OskelCard& card, double inner, bool showsCompleted) const;
    double contactHeight(const OskelCard& card) const;
    double appletHeight() const;
    /// The view that draws a note's body in this look: one of the card's own when its pictures load
    /// through `_imageFor`, else the view kept for the body.
    const NoteBodyView& noteView(const OskelCard& card, const NoteLook& look) const;
    void pictureArrived(const std::string& cardId) const;
    /// Lets go of the pictured notes' views not used since the last frame.
    void letGoPictured() const;
    void paintIcon(QPainter& p, CardKind kind, QRectF box, QColor color) const;

    QFont _title;
    QFont _summary;
    QFont _body;
    QFont _small;
    QFont _contactName;
    QFont _emoji;
    QFont _boardTitle;
    QFont _fold;
    QFont _markLetter;
    QFont _struck;
    std::vector<std::pair<const QFont*, QString>> _fontKeys;
    QString fontKey(const QFont& font) const;
    /// Laid-out texts by font, box and text; a text that changes gets a new entry.
    mutable QHash<QString, std::shared_ptr<const LaidText>> _laid;
    mutable std::unordered_map<std::string, KeptCard> _kept;
    /// The pictures the view at rest would keep, at the transform of the last zoom frame, made while the
    /// zoom pauses (`prepareRestImages`); let go when that frame's transform or a card's look changes.
    mutable std::unordered_map<std::string, KeptCard> _ahead;
    mutable std::size_t _fromAhead = 0;
    /// While a kept image is drawn: where its text goes instead of onto the image.
    mutable std::vector<KeptText>* _recording = nullptr;
    mutable std::uint64_t _frame = 1;
    mutable bool _drewScaled = false;
    mutable std::size_t _textsOverKept = 0;
    mutable std::size_t _outlined = 0;
    std::int64_t _zoomKeepBudgetMs = kZoomKeepBudgetMs;
    /// Time this frame spent making pictures while the zoom moved, in nanoseconds, and whether it made one.
    mutable std::int64_t _zoomKeepSpent = 0;
    mutable bool _zoomKept = false;
    /// Whether this frame may still make a picture while the zoom moves.
    bool mayKeepWhileZooming() const { return !_zoomKept || _zoomKeepSpent < _zoomKeepBudgetMs * 1'000'000; }

    ImageFor _imageFor;
    std::function<void(const std::string&)> _pictureArrived;
    /// A pictured note's views, one per look, for the body it was made for. Their pictures tell the
    /// card when they arrive; a card not drawn or measured since the last frame lets its views go,
    /// and with them the bytes its pictures held.
    struct PicturedNote {
        NoteBody body = NoteBody::empty();
        std::vector<std::unique_ptr<NoteBodyView>> views;
        std::uint64_t frame = 0;
    };
    mutable std::unordered_map<std::string, PicturedNote> _pictured;
    /// Media cards' decoded pictures.
    mutable MediaPictures _media;
    /// What each media card showed when last drawn, by card id.
    mutable std::unordered_map<std::string, MediaPictures::State> _mediaShown;
    /// Scales kept images while the zoom moves.
    mutable ImageScaler _scaler;
};


}  // namespace oskel
