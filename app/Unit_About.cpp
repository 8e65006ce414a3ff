/*
 * Builds and runs the About dialog. The constructor styles the name and web-site labels, fills
 * every text through ApplyTexts, appends the version and loads the picture, whose size then sets
 * the window's size. The global frm_About points at the first dialog built while it is empty, and
 * that dialog clears it again on destruction, so SetLang_frm_About can reapply the current
 * language later. Clicks on the web-site label reach lbl_About_WebsiteClick through eventFilter,
 * and showEvent centres the window on its screen whenever the program shows it.
 */
#include "Unit_About.h"
#include "ui_Unit_About.h"

#include "LumportPaths.h"
#include "Unit_FitText.h"
#include "Unit_Version.h"
#include "Unit_lang_Pro.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

// Set by the first dialog constructed while it is null and cleared only by that dialog's
// destructor; SetLang_frm_About reads it.
Tfrm_About *frm_About = nullptr;

namespace {

// Width of the text column: the window keeps its size whatever the texts hold.
const int TextWidth = 360;
// Line limit passed to SetFittedText for the description, against LineLines for the shorter texts.
const int DescriptionLines = 12;
// Name and contact lines may wrap once; longer ones are cut.
const int LineLines = 2;

} // namespace

Tfrm_About::Tfrm_About(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_About)
{
    // The picture lives in a static library; without this its resource would not be linked in.
    Q_INIT_RESOURCE(about);
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    if (!frm_About)
        frm_About = this;

    ui->pnl_Text->setFixedWidth(TextWidth);
    QFont nameFont = ui->lbl_SoftName->font();
    nameFont.setBold(true);
    // Scales the label's own size by 1.25, so for example 9 pt becomes 11.25 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.25);
    ui->lbl_SoftName->setFont(nameFont);

    QLabel *web = ui->lbl_About_Website;
    QPalette pal = web->palette();
    // Blue and underlined, the label looks like a link, but it is a plain label: the event filter
    // installed below is what makes a click open the address.
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    web->setPalette(pal);
    QFont webFont = web->font();
    webFont.setUnderline(true);
    web->setFont(webFont);
    web->installEventFilter(this);

    connect(ui->btn_About_Yes, &QPushButton::clicked, this, &Tfrm_About::btn_About_YesClick);

    ApplyTexts();
    QString version;
    GetVersionText(version);
    // GetVersionText fills the string through its reference; the leading space keeps the number
    // apart from the caption sharing its line.
    ui->lbl_version->setText(QStringLiteral(" V") + version);
    // Runs last because it fixes the picture label's size, and with it the window's size.
    LoadPicture();
}

Tfrm_About::~Tfrm_About()
{
    // Only the registered dialog clears the global, so destroying any other instance leaves the
    // pointer in place.
    if (frm_About == this)
        frm_About = nullptr;
    delete ui;
}

void Tfrm_About::ApplyTexts()
{
    setWindowTitle(GetLangText(QStringLiteral("lang_About_Title")));
    SetFittedText(ui->lbl_SoftName, GetLangText(QStringLiteral("lang_About_SoftName")), TextWidth,
                  LineLines);
    // The caption shares its line with the version number.
    const int versionWidth = QFontMetrics(ui->lbl_version->font())
                                 .horizontalAdvance(QStringLiteral(" V00000.00000.00000.00000"));
    // The caption gets TextWidth minus the width of a longest-form version string in the version
    // label's font, so caption and number fit on one 360-pixel line together.
    SetFittedText(ui->lbl_About_version, GetLangText(QStringLiteral("lang_About_Version")),
                  TextWidth - versionWidth);
    SetFittedText(ui->lbl_Aboutl_Description,
                  GetLangText(QStringLiteral("lang_About_Description")), TextWidth, DescriptionLines);
    SetFittedText(ui->lbl_About_Contact, GetLangText(QStringLiteral("lang_About_Contact")),
                  TextWidth, LineLines);
    SetFittedText(ui->lbl_About_Website, GetLangText(QStringLiteral("lang_About_Website")),
                  TextWidth, LineLines);
    SetFittedText(ui->lbl_About_Tel, GetLangText(QStringLiteral("lang_About_Tel")), TextWidth,
                  LineLines);
    SetFittedText(ui->lbl_About_Email, GetLangText(QStringLiteral("lang_About_Email")), TextWidth,
                  LineLines);
    // The button gets half the text column.
    SetFittedText(ui->btn_About_Yes, GetLangText(QStringLiteral("lang_About_OK")), TextWidth / 2);
}

void Tfrm_About::LoadPicture()
{
    // The built-in picture stays unless About.jpg exists in the program folder and decodes into a
    // non-null image.
    QPixmap picture(QStringLiteral(":/lumport/images/about.png"));
    const QString custom = QDir(LumportPaths::ProgramDir()).filePath(QStringLiteral("About.jpg"));
    if (QFileInfo::exists(custom)) {
        QImageReader reader(custom);
        // Applies the orientation stored in the file, so a photo saved rotated is shown upright.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (!image.isNull()) {
            // The picture sets the window's size; one larger than the screen is shown smaller.
            if (QScreen *screen = QGuiApplication::primaryScreen()) {
                // Leaves room for the text column plus 80 pixels across and 80 down; e.g. an
                // available area of 1920×1040 gives 1480×960, so a 2000×1000 image is scaled to
                // 1480×740.
                const QSize room = screen->availableGeometry().size() - QSize(TextWidth + 80, 80);
                // On a screen smaller than the margins the size is invalid and the image keeps its
                // own size.
                if (room.isValid() && (image.width() > room.width() || image.height() > room.height()))
                    image = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            picture = QPixmap::fromImage(image);
        }
    }
    ui->img_About->setPixmap(picture);
    ui->img_About->setFixedSize(picture.size());
}

void Tfrm_About::lbl_About_WebsiteClick()
{
    // Blank or whitespace-only text opens nothing; fromUserInput turns a bare host name into an
    // http URL.
    const QString address = FullText(ui->lbl_About_Website).trimmed();
    if (address.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void Tfrm_About::btn_About_YesClick()
{
    close();
}

bool Tfrm_About::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on release inside the label, so a press dragged off the label and released elsewhere
    // opens nothing.
    if (watched == ui->lbl_About_Website && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && ui->lbl_About_Website->rect().contains(mouse->position().toPoint())) {
            lbl_About_WebsiteClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring from minimised; only shows
    // the program starts centre the window, so a window the user moved is not pulled back.
    if (!event->spontaneous()) {
        // Falls back to the primary screen while the widget has no screen of its own.
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            // The frame geometry includes the title bar, so the whole decorated window is centred.
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

void SetLang_frm_About()
{
    if (frm_About)
        frm_About->ApplyTexts();
}
