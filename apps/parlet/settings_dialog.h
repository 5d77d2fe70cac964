#pragma once
// "设置": temperature, system prompt, context size (0: from the machine's memory) and
// how long Ollama keeps the model loaded.
#include <QDialog>

#include "parlet_config.h"

class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace parlet {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(const ChatSettings& settings, int automatic_context, QWidget* parent);
  ChatSettings Result() const;

 private:
  ChatSettings base_;
  QDoubleSpinBox* temperature_;
  QPlainTextEdit* system_prompt_;
  QSpinBox* context_;
  QLineEdit* keep_alive_;
};

}  // namespace parlet
