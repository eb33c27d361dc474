/*
 * Turns a stored exception into display text by rethrowing it locally, which reveals its type.
 */
#include "trainer/device_state_error.h"

namespace kestrovel {

QString failureText(const std::exception_ptr& error)
{
    // Rethrowing a null exception pointer is undefined behaviour.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

} // namespace kestrovel
