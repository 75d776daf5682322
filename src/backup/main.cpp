#include "backup/backup.h"

int main() { return PerformBackup(); }
