// A WebView2 completion or event handler made from a callable: the runtime holds it by reference count and calls
// Invoke on the main thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace qw::shell::webview2 {

template <class Interface, const IID& kIid, class... Args>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Starts with one reference, which the caller hands over with the first use (see make_handler).
  explicit ComHandler(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  Function function_;
  std::atomic<ULONG> references_{1};
};

// The handler's one reference belongs to the returned pointer's owner: pass it on and Release it after use.
template <class Interface, const IID& kIid, class... Args, class F>
Interface* make_handler(F&& function) {
  return new ComHandler<Interface, kIid, Args...>(std::forward<F>(function));
}

}  // namespace qw::shell::webview2
