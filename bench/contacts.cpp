// The contact step of the race: its figures, printed.
#include "contacts_loose.h"

int main()
{
    contacts_bench::PrintLooseObjectStep();
    return 0;
}
