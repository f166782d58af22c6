// Placeholder so the program library builds before its first form lands.
