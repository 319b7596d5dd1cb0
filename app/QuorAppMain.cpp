// The program's entry point. Kept apart from QuorApp.cpp so the tests can
// link the application object without a second main().
#include "QuorApp.h"

wxIMPLEMENT_APP(QuorApp);
