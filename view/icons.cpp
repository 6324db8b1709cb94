#include "view/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

// The icons are resources of a static library: they are registered before first use.
static void RegisterIcons() { Q_INIT_RESOURCE(resources); }

namespace ps::view {

QIcon AppIcon() {
  static const bool registered = [] {
    RegisterIcons();
    return true;
  }();
  static_cast<void>(registered);
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/pointsmith-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

namespace {

QPixmap DrawEye(int size, bool struck, const QColor& color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  QPen pen(color, qMax<qreal>(1.0, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  // The lids: two arcs meeting at the corners of the eye.
  QPainterPath lids;
  lids.moveTo(s * 0.08, s * 0.5);
  lids.quadTo(s * 0.5, s * 0.08, s * 0.92, s * 0.5);
  lids.quadTo(s * 0.5, s * 0.92, s * 0.08, s * 0.5);
  p.drawPath(lids);
  p.setBrush(color);
  p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
  if (struck) p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
  return pixmap;
}

}  // namespace

QIcon RevealIcon(bool shown, const QColor& color) {
  // Freedesktop themes name the two states differently; Adwaita and Breeze among them.
  const QIcon themed = shown ? QIcon::fromTheme(QStringLiteral("view-conceal-symbolic"),
                                                QIcon::fromTheme(QStringLiteral("password-show-off")))
                             : QIcon::fromTheme(QStringLiteral("view-reveal-symbolic"),
                                                QIcon::fromTheme(QStringLiteral("password-show-on")));
  if (!themed.isNull()) return themed;
  QIcon icon;
  for (const int size : {16, 24, 32, 48}) icon.addPixmap(DrawEye(size, shown, color));
  return icon;
}

QIcon HintIcon(app::HintSeverity severity) {
  return QApplication::style()->standardIcon(severity == app::HintSeverity::Warning
                                                 ? QStyle::SP_MessageBoxWarning
                                                 : QStyle::SP_MessageBoxInformation);
}

}  // namespace ps::view
