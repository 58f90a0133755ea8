[BODY]
name=body
mass=100

[BODY]
name=wheel
mass=0

[HINGE]
posbody=wheel
negbody=body
axis=(1,0,0)
