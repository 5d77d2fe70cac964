#pragma once
// Base of the small utility classes that keep the text of their last error.
#include <string>

namespace vantrel {

class LastErrorHolder {
 public:
  const std::wstring& LastError() const { return last_error_; }

 protected:
  void SetLastError(std::wstring text) { last_error_ = std::move(text); }
  void ClearLastError() { last_error_.clear(); }

 private:
  std::wstring last_error_;
};

}  // namespace vantrel
