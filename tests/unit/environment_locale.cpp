// Every unit program runs in the locale that its environment names, as the
// program does once GTK has started (gtk_init calls setlocale). tests/run-all
// runs them once under a Turkish locale, whose case folding of "I" differs
// from ASCII's: code that reads protocol text must not change with it.
#include <clocale>

namespace {
[[maybe_unused]] const bool kLocaleSet = std::setlocale(LC_ALL, "") != nullptr;
}  // namespace
