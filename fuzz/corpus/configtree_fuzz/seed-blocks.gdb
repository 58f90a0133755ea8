Name = x
Section
{
  Entry = 1
  Entry = 2
  Sub
  {
    Leaf = 3
  }
}
{
Loose=1
}
}
After=1
