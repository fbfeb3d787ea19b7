# Writes the sign-in window's scripts into a C++ file as text (cmake -P, with DIR and OUT).
file(READ ${DIR}/login_page.js login_page)
file(READ ${DIR}/start_hook.js start_hook)
file(WRITE ${OUT}.tmp
"// Generated from src/signin/*.js: do not edit.\n"
"#include \"signin/login_script.hpp\"\n"
"namespace brivel::signin {\n"
"const char* const kLoginPageScript = R\"BRIVELJS(${login_page})BRIVELJS\";\n"
"const char* const kStartHookScript = R\"BRIVELJS(${start_hook})BRIVELJS\";\n"
"}  // namespace brivel::signin\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
