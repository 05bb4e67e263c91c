#pragma once

#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

// Shows the SVG picture at path on label, drawn for the device pixels of the label's screen: at
// the label's size when it stretches its contents, else at the picture's own size. It is drawn
// again whenever the label is to be painted at another pixel ratio (the window went to another
// screen, the screen's scale changed) or at another size.
void SetSvgPicture(QLabel* label, const QString& path);

// Every label under root whose layout file names an SVG picture (the property "svgPicture")
// gets it through SetSvgPicture.
void DrawLayoutPictures(QWidget* root);

// The label's SVG picture as an icon, sharp at every size and ratio; an icon of the pixmap it
// shows when it has none.
QIcon SvgIconOf(const QLabel* label);
