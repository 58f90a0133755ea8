Car = "Alpha"   // the make
{
Seats=2
}
