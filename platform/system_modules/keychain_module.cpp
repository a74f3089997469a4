// The keychain over qtkeychain and the Secret Service, loaded at the first read or write.
#include "keychain_secure_store.h"

extern "C" Q_DECL_EXPORT platform::SecureStore *orvessa_create_secure_store()
{
    return new platform::KeychainSecureStore;
}
