// The one definition of every channel's registry. instance() lives here and
// nowhere else, so each registry exists once in the process: the host and
// every plug-in bind to these exported instantiations.
#include "framework/notifier.h"

namespace Orvex {

template <class T>
notifier<T>& notifier<T>::instance() {
  static notifier registry;
  return registry;
}

#define ORVEX_INSTANTIATE_NOTIFIER(M) \
  template class notifier<::M>;       \
  template class subscriber<::M>;
ORVEX_FOR_EACH_MESSAGE(ORVEX_INSTANTIATE_NOTIFIER)
#undef ORVEX_INSTANTIATE_NOTIFIER

}  // namespace Orvex
