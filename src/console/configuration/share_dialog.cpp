/*
 * Builds the dialog that hands out the server's addresses as text, copy buttons and QR codes. The
 * constructor lays out everything once from the viewer address: cards for the viewer, the agenda
 * and the clock and, if a standby is given, one for addresses that name it. The two small helpers
 * supply the selectable text and the copy buttons for these cards. Callers go through open, which
 * shows the dialog without blocking; it deletes itself when closed.
 */
#include "console/configuration/share_dialog.h"

#include "console/common/card.h"
#include "console/common/qr_view.h"
#include "console/common/transient_notice.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/theme.h"
#include "console/theme/themed.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Makes a selectable label for addresses. Plain text keeps Qt from reading an address as rich
// text, and a pointSize of 0 leaves the default size.
QLabel* monospace(const QString& text, int pointSize, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An address on one line: wrapped, it reads as two and a phone user types it wrong.
    l->setWordWrap(text.contains(u'\n'));
    // The style hint lets Qt pick another fixed-width font where no family is called
    // \"monospace\".
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    if (pointSize > 0) f.setPointSize(pointSize);
    l->setFont(f);
    return l;
}
}  // namespace

ShareDialog::ShareDialog(QWidget* parent, const QString& url, const QString& standby) : QDialog(parent), url_(url) {
    setObjectName(QStringLiteral("shareDialog"));
    setWindowTitle(QStringLiteral("Partager le Viewer"));
    // The dialog is created with new and has no other owner that removes it on closing; a pointer
    // kept by a caller is dead after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(headingLabel(windowTitle(), 1.35, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content has a fixed width of 440 but a height that grows with the cards, so it scrolls
    // and the close button below stays in reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(440);
    auto* column = new QVBoxLayout(content);

    auto* addressCard = new Card(content);
    auto* addressLayout = new QVBoxLayout(addressCard);
    addressLayout->addWidget(monospace(url, 0, addressCard, "shareUrl"));
    addressLayout->addWidget(copyButton(url, addressCard, "copyUrlButton"), 0, Qt::AlignLeft);
    column->addWidget(addressCard);

    auto* qrCard = new Card(content);
    auto* qrLayout = new QVBoxLayout(qrCard);
    auto* scan = new QLabel(QStringLiteral("Scannez avec un smartphone"), qrCard);
    scan->setAlignment(Qt::AlignCenter);
    qrLayout->addWidget(scan);
    qrLayout->addWidget(new QrView(url, 200, 10, qrCard), 0, Qt::AlignHCenter);
    column->addWidget(qrCard);

    auto* options = new QLabel(QStringLiteral("Options d'URL:"), content);
    QFont bold = options->font();
    bold.setBold(true);
    options->setFont(bold);
    column->addWidget(options);
    // Each option is shown alone on the full address, ready to copy. The line breaks also turn on
    // word wrap in monospace. Each line adds its own \"?\", so url has to come without a query.
    column->addWidget(monospace(url + "?only=timer\n" + url + "?bg=transparent\n" + url + "?scale=1.5\n" + url + "?next=1\n" +
                                    url + "?mirror=1\n" + url + "?sound=1",
                                12, content, "shareOptions"));
    auto* meaning = new QLabel(QStringLiteral("next=1 : le timer suivant sous le compte à rebours · mirror=1 : image "
                                              "inversée (prompteur) · sound=1 : un signal sonore aux seuils et à zéro, "
                                              "après un toucher sur l'écran"),
                               content);
    meaning->setWordWrap(true);
    meaning->setTextFormat(Qt::PlainText);
    followTextColor(meaning, [](const ThemeColors& c) { return c.mutedText; });
    column->addWidget(meaning);

    // The other screens of the room: the agenda for backstage and the foyer, the studio clock.
    const QString base = url.endsWith(QStringLiteral("/viewer")) ? url.left(url.size() - 7) : url;
    // The paths are appended to base, which is url without its last 7 characters when it ends in
    // \"/viewer\": host:8080/viewer gives host:8080, then host:8080/agenda. Another url is taken
    // whole. The object names keep the two otherwise equal cards apart.
    const struct {
        const char* title;
        const char* path;
        const char* name;
        const char* copyName;
    } screens[] = {{"Programme (coulisses, foyer)", "/agenda", "shareAgenda", "copyAgendaUrlButton"},
                   {"Horloge", "/clock", "shareClock", "copyClockUrlButton"}};
    for (const auto& screen : screens) {
        auto* card = new Card(content);
        card->setObjectName(QString::fromLatin1(screen.name));
        auto* layout = new QVBoxLayout(card);
        auto* title = new QLabel(QString::fromUtf8(screen.title), card);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        layout->addWidget(title);
        const QString address = base + QString::fromLatin1(screen.path);
        layout->addWidget(monospace(address, 0, card, "screenUrl"));
        layout->addWidget(copyButton(address, card, screen.copyName), 0, Qt::AlignLeft);
        layout->addWidget(new QrView(address, 140, 8, card), 0, Qt::AlignHCenter);
        column->addWidget(card);
    }
    // An empty standby means there is none, and the card is left out altogether.
    if (!standby.isEmpty()) {
        // Screens that move to the standby when this post has been unreachable for 3 s.
        auto* card = new Card(content);
        card->setObjectName(QStringLiteral("shareStandby"));
        auto* layout = new QVBoxLayout(card);
        auto* title = new QLabel(QStringLiteral("Avec le poste de secours (%1)").arg(standby), card);
        title->setTextFormat(Qt::PlainText);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        layout->addWidget(title);
        // The standby goes into the alt parameter: with standby \"b:8080\" the viewer address ends
        // in \"/viewer?alt=b:8080\". The button and the QR code below carry this viewer address
        // only; the agenda and clock variants are there as text.
        const QString viewer = url + QStringLiteral("?alt=") + standby;
        layout->addWidget(monospace(viewer + "\n" + base + "/agenda?alt=" + standby + "\n" + base + "/clock?alt=" + standby, 0,
                                    card, "standbyUrls"));
        layout->addWidget(copyButton(viewer, card, "copyStandbyUrlButton"), 0, Qt::AlignLeft);
        layout->addWidget(new QrView(viewer, 140, 8, card), 0, Qt::AlignHCenter);
        column->addWidget(card);
    }
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(close);
    outer->addLayout(actions);
    resize(460, 640);
}

// The address is also part of the accessible name, because several buttons in the dialog share the
// same visible text.
QPushButton* ShareDialog::copyButton(const QString& address, QWidget* parent, const char* name) {
    auto* copy = new QPushButton(QIcon(), QStringLiteral("Copier l'URL"), parent);
    copy->setObjectName(QString::fromLatin1(name));
    copy->setAccessibleName(QStringLiteral("Copier l'URL ") + address);
    followIcon(
        copy, MaterialIcon::contentCopy, [](const ThemeColors& c) { return c.primary; }, 18);
    // The address is captured by value: the reference passed in may belong to a local of the
    // constructor, gone long before the click.
    connect(copy, &QPushButton::clicked, this, [this, address] {
        QGuiApplication::clipboard()->setText(address);
        showNotice(this, QStringLiteral("URL copiée dans le presse-papiers"), NoticeKind::success);
    });
    return copy;
}

// Returns at once with the dialog on screen. The pointer is valid only until the dialog closes.
ShareDialog* ShareDialog::open(QWidget* parent, const QString& url, const QString& standby) {
    auto* dialog = new ShareDialog(parent, url, standby);
    // Qualified because the static open of this class hides the one inherited from QDialog.
    dialog->QDialog::open();
    return dialog;
}

}  // namespace cuevane
