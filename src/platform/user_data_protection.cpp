/*
 * Provides the protection that returns bytes unchanged in both directions.
 */
#include "platform/user_data_protection.h"

namespace {

class NoProtection : public UserDataProtection {
public:
    QByteArray protect(const QByteArray& bytes) const override { return bytes; }
    QByteArray unprotect(const QByteArray& bytes) const override { return bytes; }
};

}  // namespace

std::shared_ptr<const UserDataProtection> UserDataProtection::none()
{
    // Built on the first call; it holds no state, so callers can share it.
    static const auto plain = std::make_shared<const NoProtection>();
    return plain;
}
