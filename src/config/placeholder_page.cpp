/*
 * Shows a wrapped notice with the page's title above a Help button. Load does nothing and Store is
 * the inherited empty one, so the page neither reads nor changes the running state.
 */
#include "config/placeholder_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace morva::config {

PlaceholderPage::PlaceholderPage(PageHost& host, const QString& title, HelpTopic topic, QWidget* parent)
    : SettingsPage(host, parent) {
  auto* text = new QLabel(QStringLiteral("The \"%1\" settings are not built yet in this version of Morva. "
                                         "Displays keep the values stored for them.")
                              .arg(title),
                          this);
  text->setWordWrap(true);
  text->setAccessibleName(text->text());
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setAccessibleName(QStringLiteral("Help"));
  // The topic is captured by value, because the constructor's parameter no longer exists when the
  // button is clicked.
  connect(help, &QPushButton::clicked, this, [this, topic] { Host().ShowHelp(topic); });
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addStretch();
  layout->addLayout(row);
}

}  // namespace morva::config
