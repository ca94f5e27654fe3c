// Defines one global integer that starts at zero, nothing more.
int placeholder_app = 0;
