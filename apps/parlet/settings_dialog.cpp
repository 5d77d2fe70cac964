/*
 * Builds the settings form from a copy of the current settings and turns the edited fields back
 * into a ChatSettings. The constructor fills four fields, relabels the OK and Cancel buttons, and
 * adds a reset button that refills the fields from a default-constructed ChatSettings. Result()
 * starts from the copy, so members the dialog does not show pass through unchanged.
 */
#include "settings_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace parlet {

SettingsDialog::SettingsDialog(const ChatSettings& settings, int automatic_context, QWidget* parent)
    : QDialog(parent), base_(settings) {
  setWindowTitle(tr("设置"));
  setMinimumWidth(460);
  auto* form = new QFormLayout();
  temperature_ = new QDoubleSpinBox(this);
  temperature_->setRange(0.0, 2.0);
  temperature_->setSingleStep(0.1);
  temperature_->setDecimals(2);
  temperature_->setValue(settings.temperature);
  system_prompt_ = new QPlainTextEdit(this);
  system_prompt_->setPlainText(QString::fromStdString(settings.system_prompt));
  system_prompt_->setPlaceholderText(tr("默认不使用系统提示词（推理模型不建议使用）"));
  system_prompt_->setFixedHeight(90);
  context_ = new QSpinBox(this);
  // The spin box clamps a stored num_ctx above 131072 when it is set, so Result() then returns
  // 131072 for it.
  context_->setRange(0, 131072);
  context_->setSingleStep(2048);
  // At the minimum, 0, the box shows this text instead of a number, with `automatic_context`
  // filled in.
  context_->setSpecialValueText(tr("自动（%1）").arg(automatic_context));
  context_->setValue(settings.num_ctx);
  keep_alive_ = new QLineEdit(QString::fromStdString(settings.keep_alive), this);
  keep_alive_->setPlaceholderText(QStringLiteral("30m"));
  form->addRow(tr("温度"), temperature_);
  form->addRow(tr("系统提示词"), system_prompt_);
  form->addRow(tr("上下文长度"), context_);
  form->addRow(tr("模型保持加载"), keep_alive_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("保存"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  auto* defaults = buttons->addButton(tr("恢复默认"), QDialogButtonBox::ResetRole);
  connect(defaults, &QPushButton::clicked, this, [this] {
    const ChatSettings fresh;
    temperature_->setValue(fresh.temperature);
    // The system prompt is cleared instead of being taken from the defaults.
    system_prompt_->clear();
    context_->setValue(fresh.num_ctx);
    keep_alive_->setText(QString::fromStdString(fresh.keep_alive));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

ChatSettings SettingsDialog::Result() const {
  ChatSettings result = base_;
  result.temperature = temperature_->value();
  result.system_prompt = system_prompt_->toPlainText().trimmed().toStdString();
  result.num_ctx = context_->value();
  const QString keep = keep_alive_->text().trimmed();
  // An empty or blank field falls back to 30m, the same value the placeholder shows.
  result.keep_alive = keep.isEmpty() ? "30m" : keep.toStdString();
  return result;
}

}  // namespace parlet
