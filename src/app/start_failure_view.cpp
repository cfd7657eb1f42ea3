/*
 * Lays out the start-up failure screen: the logo above a wrapped message, held in the middle by
 * equal stretches above and below.
 */
#include "app/start_failure_view.h"

#include "views/widgets/app_font.h"
#include "views/widgets/white_background.h"

#include <QLabel>
#include <QSvgWidget>
#include <QVBoxLayout>

StartFailureView::StartFailureView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startFailureView"));
    fillWhite(this);
    loadAppFonts();

    // Made without a parent: adding it to the layout of this widget makes this widget its owner.
    auto* logo = new QSvgWidget(QStringLiteral(":/assets/icons/logo.svg"));
    logo->setFixedSize(80, 80);
    auto* text = new QLabel(message);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(appFont(16, QFont::Medium));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(text);
    layout->addStretch();
}
