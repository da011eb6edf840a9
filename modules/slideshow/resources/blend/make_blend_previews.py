# Makes the transition previews: the hills turning into the sunset with each transition
# (blendNN.gif for code NN) and the still blend00.png. Needs ImageMagick's convert.
import math, subprocess, os
W,H=102,77
def picA(x,y):
    # sky over hills
    if y > 50 + 8*math.sin(x/14.0): return (70,120,60)
    return (120,170,225)
def picB(x,y):
    # sunset with a sun
    if (x-70)**2+(y-30)**2 < 144: return (255,230,120)
    if y > 58: return (90,60,40)
    return (230,130,70)
def inside(code,t,x,y):
    cx,cy=W/2,H/2
    if code==1: return t>=0.5   # show: cut
    if code==2: return x < t*W
    if code==3: return x < t*W and y < t*H
    if code==4: return abs(x-cx) < t*cx and abs(y-cy) < t*cy
    if code==5: return y < t*H
    if code==6: return abs(x-cx) < t*cx
    if code==7: return (x-cx)**2+(y-cy)**2 < (t*65)**2
    if code==8:
        a=math.atan2(y-cy,x-cx); r=math.hypot(x-cx,y-cy)
        return r < t*70*(0.6+0.4*abs(math.cos(2.5*a)))
    if code==9:
        a=math.atan2(y-cy,x-cx); r=math.hypot(x-cx,y-cy)
        s=(a+math.pi)/(2*math.pi)
        return r < t*80*(0.3+0.7*s) or r < (t-0.3)*90
    if code==10: return abs(x-cx) < t*cx*1.05 and abs(y-cy) < t*cx*1.05
    return False
def frame(code,t,fn):
    with open(fn,'wb') as f:
        f.write(b'P6 %d %d 255\n'%(W,H))
        for y in range(H):
            for x in range(W):
                f.write(bytes(picB(x,y) if (code!=11 and inside(code,t,x,y)) else picA(x,y)))
for code in range(1,12):
    n=10
    files=[]
    for i in range(n+1):
        fn='f%02d_%02d.ppm'%(code,i); frame(code,i/n,fn); files.append(fn)
    args=['convert','-loop','0']
    args+=['-delay','80',files[0]]
    for fn in files[1:-1]: args+=['-delay','10',fn]
    args+=['-delay','120',files[-1]]
    args+=['-layers','Optimize','blend%02d.gif'%code]
    subprocess.check_call(args)
frame(11,0,'still.ppm')
subprocess.check_call(['convert','still.ppm','blend00.png'])
