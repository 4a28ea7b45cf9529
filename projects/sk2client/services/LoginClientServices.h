#pragma once

#include "sk2client/services/LoginServices.h"

namespace kor {

// The program's login services: the server directory as the EndpointSet part and the login
// manager as the LoginManager part (ticked by the client controller), with the entry points the
// client calls (direct login, shutdown). What it does not make itself (the social and account
// parts, the store platform) it takes from fallback. Main thread. Made once.
LoginServices& LoginClientServices(LoginServices& fallback);

// The environment variable holding the login key's modulus (hexadecimal; the exponent is 65537),
// read when the login manager is made. Without it every login ends with 22.
inline constexpr const char* kLoginKeyModulusVariable = "SK2_LOGIN_KEY_MODULUS";

}  // namespace kor
